#!/usr/bin/env bash
# velmora_bench.sh - Velmora flashes a 64 KiB image into mcusim paced at 38400 baud, once with
# the device's reads and once with the fast reads (KIT_SERIAL_FAST=1), in one run.
#
# The transfer's wall time (from the "All ready" box to the success box in the UI log) is set
# against the model of the protocol at 10 bits a byte: per block 135 request + 7 reply bytes,
# two control requests (6 + 6 bytes) and the closing one (7 + 6 bytes); in the default mode
# plus the reader's 100 ms interval wait after each reply. The fast mode is set against the
# wire time alone. CPU time is the program's user + system time over its whole wall time.
# Goals: default within 5% of its model, fast within 10% of the wire time, both under 2% CPU.
set -euo pipefail
bin=${KIT_BIN_DIR:-build/bin}
size=${IMAGE_BYTES:-65536}
baud=38400
work=$(mktemp -d /tmp/kit-bench-velmora.XXXXXX)
sim=""
trap '[ -n "$sim" ] && kill $sim 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/kit"
cp "$bin/Velmora" "$work/kit/Velmora"
head -c "$size" /dev/urandom >"$work/kit/mcurom.bin"

# Seconds the model gives: awk does the arithmetic.
read -r wire model <<<"$(awk -v n="$size" -v baud="$baud" 'BEGIN {
  blocks = int((n + 127) / 128); byte = 10 / baud
  wire = blocks * (135 + 7) * byte + 2 * (6 + 6) * byte + (7 + 6) * byte
  printf "%.4f %.4f\n", wire, wire + (blocks + 3) * 0.100 }')"

seconds() {  # "1m2.500s" -> 62.500
  awk -v t="$1" 'BEGIN { split(t, p, "m"); sub("s", "", p[2]); printf "%.3f", p[1] * 60 + p[2] }'
}

run() {  # run MODE FAST
  local mode=$1 fast=$2 dir=$work/$1
  mkdir -p "$dir"
  mkfifo "$dir/sim.out"
  "$bin/mcusim" --link "$dir/tty" --baud "$baud" --image-out "$dir/received.bin" \
    --exit-after-close >"$dir/sim.out" &
  sim=$!
  read -r -t 10 _ <"$dir/sim.out"
  local start end
  start=$(date +%s.%N)
  (
    KIT_STATE_DIR=$dir/state KIT_COM7=$dir/tty KIT_SERIAL_FAST=$fast KIT_UI=headless \
      KIT_UI_SCRIPT="yes,ok,ok,close" KIT_UI_LOG=$dir/ui.log KIT_TRACE=$dir/trace.txt \
      "$work/kit/Velmora"
    times >"$dir/times"
  )
  end=$(date +%s.%N)
  wait $sim
  sim=""
  cmp -s "$work/kit/mcurom.bin" "$dir/received.bin" || {
    echo "velmora_bench: $mode: the image mcusim received differs" >&2
    exit 1
  }
  local ready done_ cpu
  ready=$(grep '"All ready, now can update mcu firmware!"' "$dir/ui.log" | sed 's/.*"t_ms":\([0-9]*\).*/\1/')
  done_=$(grep '"Update mcu firmware success!"' "$dir/ui.log" | sed 's/.*"t_ms":\([0-9]*\).*/\1/')
  read -r user sys <<<"$(sed -n 2p "$dir/times")"
  cpu=$(awk -v u="$(seconds "$user")" -v s="$(seconds "$sys")" 'BEGIN { printf "%.3f", u + s }')
  awk -v mode="$mode" -v t="$(((done_ - ready)))" -v wall="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
    -v cpu="$cpu" -v model="$model" -v wire="$wire" -v fast="$fast" 'BEGIN {
    transfer = t / 1000; base = fast ? wire : model
    printf "%-8s transfer %7.2f s  %s %7.2f s  ratio %.3f   cpu %.3f s of %.2f s wall = %.2f%%\n",
      mode, transfer, fast ? "wire " : "model", base, transfer / base, cpu, wall, 100 * cpu / wall }'
}

echo "Velmora: $size bytes ($(((size + 127) / 128)) blocks) at $baud baud; model $model s, wire $wire s"
run default 0
run fast 1
