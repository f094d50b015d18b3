#!/usr/bin/env bash
# make_seeds.sh BUILD_DIR - packs a few small kits with zkpack and writes them, restored, as seeds
# of fuzz_package in fuzz/corpus/fuzz_package/: each package once as manifest, NUL, data area
# (first byte 0) and once from its length field on (first byte 1), the layouts the target reads.
set -euo pipefail
zkpack=$1/bin/zkpack
out=fuzz/corpus/fuzz_package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# kit NAME MANIFEST: packs MANIFEST with the payload folder made so far.
kit() {
  local name=$1
  printf '%s' "$2" >"$work/$name.xml"
  "$zkpack" pack --manifest "$work/$name.xml" --payload "$work/payload" -o "$work/$name.zk" \
    --manifest-out "$work/$name.filled.xml" >/dev/null
  local length
  length=$(stat -c %s "$work/$name.filled.xml")
  # every byte stored lowered by 688 (176 mod 256): add it back
  LC_ALL=C tr '\000-\377' '\260-\377\000-\257' <"$work/$name.zk" >"$work/$name.plain"
  { printf '\000'; cat "$work/$name.filled.xml"; printf '\000'; tail -c +$((2017 + length + 1)) "$work/$name.plain"; } \
    >"$out/$name.manifest_data"
  { printf '\001'; tail -c +1990 "$work/$name.plain"; } >"$out/$name.from_length"
}

mkdir -p "$work/payload/FlashDisk/App" "$work/payload/FlashDisk/FBoot" "$work/payload/FlashDisk/Windows"
printf 'nav' >"$work/payload/FlashDisk/App/Nav.exe"
printf 'abcdefgh12345' >"$work/payload/FlashDisk/App/Map.dat"
printf 'driver' >"$work/payload/FlashDisk/FBoot/fstd.dll"
printf 'font' >"$work/payload/FlashDisk/Windows/simsun_bak.ttc"
: >"$work/payload/FlashDisk/App/empty.bin"

kit one '<ZK><TOTAL TOTAL="1"/><G NAME="RQ"><F CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\App\Nav.exe" FILE_FLAG="1" DELETE="0"/></G></ZK>'
kit road '<?xml version="1.0" encoding="GB2312"?>
<ZK>
<TOTAL TOTAL="8"/>
<GROUP NAME="RQ">
<FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\App\Nav.exe" FILE_FLAG="1" DELETE="0"/>
<FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\App\Map.dat" FILE_FLAG="1" DELETE="0"/>
<FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\App\empty.bin" FILE_FLAG="1" DELETE="0"/>
<FILE CLASS="FILE" FILE_PATH="d:\ROOT\flashdisk\fboot\fstd.dll" FILE_FLAG="1" DELETE="0"/>
<FILE CLASS="FILE" FILE_PATH="d:\ROOT\flashdisk\windows\simsun_bak.ttc" FILE_FLAG="1" DELETE="0"/>
<FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\New\Deep\Er" FILE_FLAG="0" DELETE="0"/>
<FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\Old" FILE_FLAG="0" DELETE="1"/>
<FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\App\Gone.txt" FILE_FLAG="1" DELETE="1"/>
</GROUP>
</ZK>
'
kit passed_over '<ZK><TOTAL TOTAL="2"/><G NAME="rq"><F CLASS="FILE" FILE_PATH="\a" FILE_FLAG="1"/></G><G NAME="RQ"><F CLASS="file" FILE_PATH="\b"/><F CLASS="FILE" FILE_PATH="D:\ROOT\FlashDisk\x" FILE_FLAG="0"/><F CLASS="FILE" FILE_PATH="\FlashDisk\App\Map.dat" FILE_FLAG="1"><F CLASS="FILE" FILE_PATH="\c"/></F></G></ZK>'
echo "seeds in $out: $(ls "$out" | wc -l)"
