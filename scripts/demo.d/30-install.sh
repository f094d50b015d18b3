#!/usr/bin/env bash
# The install engine on its own: a small kit payload and manifest packed into "ZK" with zkpack,
# installed into a fresh device root (twice: the second run replaces fstd.dll and keeps the old
# one as fstd.688), then verified.
set -euo pipefail
bin=$KIT_BIN_DIR
dir=$DEMO_DIR/install
root=$dir/device
mkdir -p "$dir/payload/FlashDisk/App/Maps" "$dir/payload/FlashDisk/FBoot" "$root/FlashDisk/OldMaps/a/b/c/d"
echo "navigation application" >"$dir/payload/FlashDisk/App/Nav.exe"
head -c 300000 /dev/urandom >"$dir/payload/FlashDisk/App/Maps/europe.map"
echo "new boot driver" >"$dir/payload/FlashDisk/FBoot/fstd.dll"
echo "stale map" >"$root/FlashDisk/OldMaps/a/b/c/d/old.map"
echo "obsolete" >"$root/FlashDisk/App.old"

cat >"$dir/manifest.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<ZK>
  <TOTAL TOTAL="0"/>
  <GROUP NAME="RQ">
    <FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\App.old" FILE_FLAG="1" DELETE="1"/>
    <FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\OldMaps" FILE_FLAG="0" DELETE="1"/>
    <FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\App\Nav.exe" FILE_FLAG="1"/>
    <FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\App\Maps\europe.map" FILE_FLAG="1"/>
    <FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\FBoot\FSTD.DLL" FILE_FLAG="1"/>
    <FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\Windows\simsun_bak.ttc" FILE_FLAG="1"/>
    <FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\Logs" FILE_FLAG="0"/>
  </GROUP>
</ZK>
XML

"$bin/zkpack" pack --manifest "$dir/manifest.xml" --payload "$dir/payload" -o "$dir/ZK" \
  --manifest-out "$dir/manifest.filled.xml"
"$bin/zkpack" list "$dir/ZK"
for run in 1 2; do
  KIT_TRACE="$dir/trace.txt" KIT_UI_LOG="$dir/ui.log" \
    "$bin/zkpack" install "$dir/ZK" --device-root "$root"
done
"$bin/zkpack" verify "$dir/ZK"
echo "device after two installs:"
(cd "$root" && find . -mindepth 1 | sort | sed 's|^\./|  |')
cmp -s "$root/FlashDisk/App/nav.exe" "$dir/payload/FlashDisk/App/Nav.exe"
cmp -s "$root/FlashDisk/FBoot/fstd.688" "$dir/payload/FlashDisk/FBoot/fstd.dll"
[ ! -e "$root/FlashDisk/OldMaps" ] && [ ! -e "$root/FlashDisk/App.old" ]
echo "install: every file in place, fstd.688 kept from the first run, old tree gone"
