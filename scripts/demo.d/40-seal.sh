#!/usr/bin/env bash
# A sealed, signed package: a device that trusts the vendor's key installs it; the same package
# with one byte damaged on the way is refused before anything is written.
set -euo pipefail
bin=$KIT_BIN_DIR
dir=$DEMO_DIR/seal
root=$dir/device
mkdir -p "$dir/payload/FlashDisk/App" "$root/FlashDisk/App" "$root.state/trusted-keys"
head -c 200000 /dev/urandom >"$dir/payload/FlashDisk/App/nav.bin"
echo "old application" >"$root/FlashDisk/App/nav.bin"
cat >"$dir/manifest.xml" <<'XML'
<ZK><TOTAL TOTAL="0"/><GROUP NAME="RQ">
  <FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\App\nav.bin" FILE_FLAG="1"/>
</GROUP></ZK>
XML

"$bin/zkpack" keygen "$dir/vendor"
cp "$dir/vendor.pub" "$root.state/trusted-keys/"
"$bin/zkpack" pack --manifest "$dir/manifest.xml" --payload "$dir/payload" -o "$dir/ZK" \
  --key "$dir/vendor.pem"
echo "digest by sha256sum: $(tail -c +1990 "$dir/ZK" | sha256sum | cut -c1-64)"

cp "$dir/ZK" "$dir/ZK.damaged"
printf '\x00' | dd of="$dir/ZK.damaged" bs=1 seek=100000 conv=notrunc status=none
code=0
KIT_TRACE=/dev/null "$bin/zkpack" install "$dir/ZK.damaged" --device-root "$root" || code=$?
[ "$code" -eq 7 ] && grep -q "old application" "$root/FlashDisk/App/nav.bin"
echo "seal: the damaged package was refused (exit 7), the old file kept"

KIT_TRACE=/dev/null "$bin/zkpack" install "$dir/ZK" --device-root "$root"
cmp -s "$root/FlashDisk/App/nav.bin" "$dir/payload/FlashDisk/App/nav.bin"
echo "seal: the signed package installed on a device that trusts its key"
