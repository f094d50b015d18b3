#!/usr/bin/env bash
# Velmora flashes a firmware image into the microcontroller's loader: mcusim on a
# pseudo-terminal paced at 38400 baud, the real program headless, a stand-in window that hears
# its broadcast, and the image mcusim received compared with the one sent.
set -euo pipefail
bin=$KIT_BIN_DIR
dir=$DEMO_DIR/velmora
mkdir -p "$dir/kit"
cp "$bin/Velmora" "$dir/kit/Velmora"
head -c 3000 /dev/urandom >"$dir/kit/mcurom.bin"
export KIT_STATE_DIR=$dir/state

mkfifo "$dir/mcusim.out"
"$bin/mcusim" --link "$dir/ttyMCU" --baud 38400 --log "$dir/mcusim.log" \
  --image-out "$dir/received.bin" --exit-after-close >"$dir/mcusim.out" &
sim=$!
"$bin/kitwin" peer Navigation --log "$dir/peer.log" --exit-on 0x8203 --ready-file "$dir/peer.ready" &
peer=$!
trap 'kill $sim $peer 2>/dev/null || true' EXIT
# mcusim says when it is ready to answer; the peer makes its ready file.
read -r -t 10 ready <"$dir/mcusim.out"
echo "$ready"
for _ in $(seq 600); do [ -e "$dir/peer.ready" ] && break; sleep 0.05; done
[ -e "$dir/peer.ready" ] || { echo "velmora: the stand-in window did not start within 30 s" >&2; exit 1; }

echo "Velmora: yes to the question, OK to the messages, then close (UI log: $dir/ui.log)"
status=0
KIT_COM7=$dir/ttyMCU KIT_UI=headless KIT_UI_SCRIPT="yes,ok,ok,close" KIT_UI_LOG=$dir/ui.log \
  KIT_TRACE=$dir/trace.txt "$dir/kit/Velmora" || status=$?
wait $sim
wait $peer || true
trap - EXIT

grep -o '"event":"messagebox".*"text":"[^"]*"' "$dir/ui.log" | sed 's/.*"text":/  message box: /'
echo "  blocks shown: $(grep -c '"text":"Block No:' "$dir/ui.log"), exit code $status"
echo "  a stand-in window heard: $(cat "$dir/peer.log")"
echo "mcusim: $(wc -l <"$dir/mcusim.log") requests logged in $dir/mcusim.log"
if [ "$status" -eq 0 ] && cmp -s "$dir/kit/mcurom.bin" "$dir/received.bin"; then
  echo "velmora: the image mcusim received equals the firmware file ($(stat -c %s "$dir/received.bin") bytes)"
else
  echo "velmora: the flash failed or the image mcusim received differs from the firmware file" >&2
  exit 1
fi
