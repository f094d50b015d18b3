#!/usr/bin/env bash
# The kit's road on one emulated device made here: Corvand hands the logo to the kernel stand-in,
# copies the settings and starts Sabrel, which asks the stand-in "Launcher application" window to
# exit and installs the package; then Velmora flashes the microcontroller (mcusim). Every
# result is checked and a short report printed.
set -euo pipefail
bin=$KIT_BIN_DIR
dir=$DEMO_DIR/kit
root=$dir/device
card="Storage Card"
kit=$root/$card/DIREVEVIVOVE
export KIT_STATE_DIR=$dir/state
export KIT_SCREEN=800x480
ms() { date +%s%3N; }
t0=$(ms)

for tool in Sabrel kitreg; do
  if [ ! -x "$bin/$tool" ]; then
    echo "kit road: skipped, $tool is not built in this tree yet (the road needs Sabrel and kitreg)"
    exit 0
  fi
done

# --- the device and the kit
mkdir -p "$kit/VER_SETTING/radio/presets" "$kit/VER_SETTING/nav" "$root/DATA" "$root/FlashDisk/FBoot" "$KIT_STATE_DIR"
"$bin/kitreg" set '\System\StorageManager\Profiles\SDMemory' FOLDER "$card"
echo "[install]" >"$root/$card/Install-OS.ini"
echo "volume=12" >"$kit/VER_SETTING/audio.ini"
echo "fm=87.5,90.1,101.3" >"$kit/VER_SETTING/radio/presets/fm.ini"
echo "units=metric" >"$kit/VER_SETTING/nav/nav.ini"
echo "old boot driver" >"$root/FlashDisk/FBoot/fstd.dll"
python3 - "$kit/LOGO.bmp" <<'PY'
import struct, sys
w, h = 800, 480
stride = (24 * w + 31) // 32 * 4
rows = []
for y in range(h - 1, -1, -1):  # stored bottom-up
    row = bytearray()
    for x in range(w):
        row += bytes((x * 255 // w, y * 255 // h, 160 if (x // 40 + y // 40) % 2 else 40))
    rows.append(bytes(row) + bytes(stride - len(row)))
with open(sys.argv[1], "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", 54 + stride * h, 0, 0, 54))
    f.write(struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, stride * h, 2835, 2835, 0, 0))
    f.write(b"".join(rows))
PY

mkdir -p "$dir/payload/FlashDisk/App/Maps" "$dir/payload/FlashDisk/FBoot"
echo "navigation application" >"$dir/payload/FlashDisk/App/Nav.exe"
head -c 200000 /dev/urandom >"$dir/payload/FlashDisk/App/Maps/europe.map"
echo "new boot driver" >"$dir/payload/FlashDisk/FBoot/fstd.dll"
cat >"$dir/manifest.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<ZK>
  <TOTAL TOTAL="0"/>
  <GROUP NAME="RQ">
    <FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\App\Nav.exe" FILE_FLAG="1"/>
    <FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\App\Maps\europe.map" FILE_FLAG="1"/>
    <FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\FBoot\fstd.dll" FILE_FLAG="1"/>
    <FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\Logs" FILE_FLAG="0"/>
  </GROUP>
</ZK>
XML
"$bin/zkpack" pack --manifest "$dir/manifest.xml" --payload "$dir/payload" -o "$kit/ZK" >/dev/null
cp "$bin/Sabrel" "$kit/Sabrel_noauto.exe"
t_kit=$(ms)

# --- the device's own launcher window, then Corvand
"$bin/kitwin" peer "Launcher application" --log "$dir/launcher-window.log" --exit-on 0x8077 \
  --ready-file "$dir/launcher.ready" &
peer=$!
corvand=
trap 'kill $peer ${corvand:-} 2>/dev/null || true' EXIT
# Waits are bounded by the clock, not by a count of looks, so that a busy machine gets as long.
until_ready() { local end=$((SECONDS + $1)); shift; until "$@"; do ((SECONDS < end)) || return 1; sleep 0.05; done; }
until_ready 30 test -e "$dir/launcher.ready" || true
[ -e "$dir/launcher.ready" ] || { echo "kit road: the launcher window did not come up" >&2; exit 1; }

KIT_DEVICE_ROOT=$root KIT_UI=headless KIT_UI_LOG=$dir/ui.log KIT_TRACE=$dir/trace.txt \
  "$bin/Corvand" &
corvand=$!
t_corvand=$(ms)

# Sabrel ends after its last message; its window then leaves the window station.
sabrel_done() {
  grep -q '"prog":"Sabrel_noauto".*"event":"messagebox".*Updata complete,Please restart' "$dir/ui.log" 2>/dev/null &&
    ! "$bin/kitwin" list | grep -q "^Rez Ividad"
}
until_ready 120 sabrel_done || true
sabrel_done || { echo "kit road: Sabrel did not finish within two minutes (log: $dir/ui.log)" >&2; exit 1; }
t_sabrel=$(ms)
kill "$corvand"
wait "$corvand" 2>/dev/null || true
wait "$peer" 2>/dev/null || true

# --- checks
fail() { echo "kit road: $*" >&2; exit 1; }
# The device's names ignore case (the installer writes its targets in lower case).
on_device() { find "$root" -ipath "$root/$1" -print -quit; }
for f in App/Nav.exe App/Maps/europe.map FBoot/fstd.dll; do
  cmp -s "$dir/payload/FlashDisk/$f" "$(on_device "FlashDisk/$f")" || fail "\\FlashDisk\\$f not installed as packed"
done
[ -d "$(on_device FlashDisk/Logs)" ] || fail "\\FlashDisk\\Logs not created"
cmp -s <(printf 'old boot driver\n') "$(on_device FlashDisk/FBoot/fstd.688)" || fail "fstd.688 not kept"
printf 'App update sucessfully!\0' | cmp -s - "$(on_device FlashDisk/FBoot/Startup.ini)" || fail "no success mark"
cmp -s "$root/$card/Install-OS.ini" "$(on_device "$card/Install.ini")" || fail "Install.ini not copied"
for f in audio.ini fm.ini nav.ini; do
  [ -f "$(on_device "DATA/VER_SETTING/$f")" ] || fail "setting $f not copied"
done
grep -q '"msg":32887' "$dir/launcher-window.log" || fail "the launcher window was not asked to exit"
raw=$KIT_STATE_DIR/kernel/logo.raw
[ "$(stat -c %s "$raw")" -eq $((800 * 480 * 2)) ] || fail "the kernel did not get an 800x480 RGB565 logo"
"$bin/kitlogo" "$kit/LOGO.bmp" --raw "$dir/logo-check.raw" -o "$dir/logo-kitlogo.png" >/dev/null
cmp -s "$raw" "$dir/logo-check.raw" || fail "the kernel's logo differs from kitlogo's conversion"
[ -e "$root/DATA/QV_Temp.raw" ] && fail "the temporary raw file was left"

# --- Velmora from the same kit, into mcusim
cp "$bin/Velmora" "$kit/Velmora.exe"
head -c 3000 /dev/urandom >"$kit/mcurom.bin"
mkfifo "$dir/mcusim.out"
"$bin/mcusim" --link "$dir/ttyMCU" --log "$dir/mcusim.log" --image-out "$dir/mcu-received.bin" \
  --exit-after-close >"$dir/mcusim.out" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
read -r -t 30 _ <"$dir/mcusim.out"
t_velmora=$(ms)
KIT_DEVICE_ROOT=$root KIT_COM7=$dir/ttyMCU KIT_UI=headless KIT_UI_SCRIPT="yes,ok,ok,close" \
  KIT_UI_LOG=$dir/ui.log KIT_TRACE=$dir/trace.txt "$kit/Velmora.exe" || fail "Velmora failed"
wait $sim
trap - EXIT
cmp -s "$kit/mcurom.bin" "$dir/mcu-received.bin" || fail "mcusim received another image"
t_end=$(ms)

echo "kit road: the whole kit ran on $root"
echo "  logo: 800x480 BMP -> $(stat -c %s "$raw") bytes RGB565 in the kernel; preview $KIT_STATE_DIR/kernel/logo.png"
echo "  settings: $(ls "$root/DATA/VER_SETTING" | tr '\n' ' ')in \\DATA\\VER_SETTING"
echo "  installed by Sabrel:"
(cd "$root/FlashDisk" && find . -mindepth 1 | sort | sed 's|^\./|    \\FlashDisk\\|; s|/|\\|g')
echo "  success mark: \\FlashDisk\\FBoot\\Startup.ini; \\$card\\Install.ini copied from Install-OS.ini"
echo "  mcu: $(stat -c %s "$dir/mcu-received.bin") bytes flashed into mcusim by Velmora"
echo "  timings: kit made $((t_kit - t0)) ms, Corvand + Sabrel $((t_sabrel - t_corvand)) ms" \
  "(1 s of it the launcher's start delay), Velmora $((t_end - t_velmora)) ms"
echo "  logs: $dir/ui.log, $dir/trace.txt"
