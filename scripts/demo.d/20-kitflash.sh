#!/usr/bin/env bash
# kitflash flashes one image into four microcontrollers' loaders at once (mcusim paced at 38400
# baud, fast reads), one of them refusing the image from block 5: the other three receive it
# byte for byte, the refusing one fails alone, and the exit code (1) and the summary say so.
set -euo pipefail
bin=$KIT_BIN_DIR
dir=$DEMO_DIR/kitflash
mkdir -p "$dir"
head -c 3000 /dev/urandom >"$dir/mcurom.bin"

sims=()
trap 'kill "${sims[@]}" 2>/dev/null || true' EXIT
ports=()
for i in 0 1 2 3; do
  faults=()
  [ "$i" -eq 2 ] && faults=(--falsify-from-block 5)
  mkfifo "$dir/mcusim$i.out"
  "$bin/mcusim" --link "$dir/tty$i" --baud 38400 --image-out "$dir/received$i.bin" \
    "${faults[@]}" >"$dir/mcusim$i.out" &
  sims+=($!)
  read -r -t 10 _ <"$dir/mcusim$i.out"
  ports+=(--port "$dir/tty$i")
done

echo "kitflash: four ports at once, the third refusing the image (JSON lines: $dir/kitflash.jsonl)"
status=0
"$bin/kitflash" "$dir/mcurom.bin" --fast "${ports[@]}" >"$dir/kitflash.jsonl" || status=$?
echo "  summary: $(tail -n 1 "$dir/kitflash.jsonl")"
echo "  exit code $status (1: some ports failed)"
flashed=0
for i in 0 1 3; do cmp -s "$dir/mcurom.bin" "$dir/received$i.bin" && flashed=$((flashed + 1)); done
if [ "$status" -eq 1 ] && [ "$flashed" -eq 3 ] && [ ! -e "$dir/received2.bin" ]; then
  echo "kitflash: three loaders received the image byte for byte, the refusing one failed alone"
else
  echo "kitflash: unexpected outcome" >&2
  exit 1
fi
