#!/usr/bin/env bash
# The serial link and the microcontroller's loader answering each other: mcusim on a
# pseudo-terminal at 38400 baud, the link sending a 3000-byte image through it.
set -euo pipefail
bin=$KIT_BIN_DIR
dir=$DEMO_DIR/link
mkdir -p "$dir"
head -c 3000 /dev/urandom >"$dir/firmware.bin"

mkfifo "$dir/mcusim.out"
"$bin/mcusim" --link "$dir/ttyMCU" --baud 38400 --log "$dir/mcusim.log" \
  --image-out "$dir/received.bin" --exit-after-close >"$dir/mcusim.out" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
# mcusim says when it is ready to answer.
read -r -t 10 ready <"$dir/mcusim.out"
echo "$ready"

KIT_TRACE="$dir/trace.txt" "$bin/bench_link" --demo "$dir/ttyMCU" "$dir/firmware.bin"
wait $sim
trap - EXIT
echo "mcusim: $(wc -l <"$dir/mcusim.log") requests logged in $dir/mcusim.log"
if cmp -s "$dir/firmware.bin" "$dir/received.bin"; then
  echo "link: the image mcusim received equals the one sent ($(stat -c %s "$dir/received.bin") bytes)"
else
  echo "link: the image mcusim received differs from the one sent" >&2
  exit 1
fi
