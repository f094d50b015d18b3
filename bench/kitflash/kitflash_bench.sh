#!/usr/bin/env bash
# kitflash_bench.sh - kitflash flashes one image into eight mcusim instances paced at 38400 baud
# in fast mode, and into one alone, in the same run, ROUNDS times (default 3).
#
# Each round times both runs (the order alternates from round to round, so that a change of
# the machine's load weighs on both alike) and reports the ratio eight/one and kitflash's CPU
# time (user + system, its reader threads included) over its wall time. Every received image is
# compared with the one sent. Goals: eight ports take at most 1.05 times one port; under 2 %
# of one core. Each round also runs kitflash_poll_floor on eight ports: one poll loop for every
# port with nothing but the requests, the floor that the design kitflash did not take could
# reach (README, "kitflash: many microcontrollers at once").
set -euo pipefail
bin=${KIT_BIN_DIR:-build/bin}
size=${IMAGE_BYTES:-32768}
rounds=${ROUNDS:-3}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "kitflash_bench: ROUNDS must be a whole number above 0, not '$rounds'" >&2; exit 2; }
baud=38400
work=$(mktemp -d /tmp/kit-bench-kitflash.XXXXXX)
sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
head -c "$size" /dev/urandom >"$work/image.bin"

seconds() {  # "1m2.500s" -> 62.500
  awk -v t="$1" 'BEGIN { split(t, p, "m"); sub("s", "", p[2]); printf "%.3f", p[1] * 60 + p[2] }'
}

# run NAME PORTS [poll]: prints "wall cpu" in seconds
run() {
  local name=$1 count=$2 floor=${3:-} dir=$work/$1 ports=() names=() i
  rm -rf "$dir"
  mkdir -p "$dir"
  sims=()
  for ((i = 0; i < count; i++)); do
    mkfifo "$dir/sim$i.out"
    "$bin/mcusim" --link "$dir/tty$i" --baud "$baud" --image-out "$dir/received$i.bin" \
      --exit-after-close >"$dir/sim$i.out" &
    sims+=($!)
    read -r -t 10 _ <"$dir/sim$i.out"
    ports+=(--port "$dir/tty$i")
    names+=("$dir/tty$i")
  done
  local start end
  start=$(date +%s.%N)
  (
    if [ -n "$floor" ]; then
      "$bin/kitflash_poll_floor" "$work/image.bin" "${names[@]}"
    else
      "$bin/kitflash" "$work/image.bin" --fast "${ports[@]}" >"$dir/out.jsonl"
    fi
    times >"$dir/times"
  )
  end=$(date +%s.%N)
  for pid in "${sims[@]}"; do wait "$pid"; done
  sims=()
  for ((i = 0; i < count; i++)); do
    cmp -s "$work/image.bin" "$dir/received$i.bin" || {
      echo "kitflash_bench: $name: port $i received another image" >&2
      exit 1
    }
  done
  local user sys
  read -r user sys <<<"$(sed -n 2p "$dir/times")"
  awk -v a="$start" -v b="$end" -v u="$(seconds "$user")" -v s="$(seconds "$sys")" \
    'BEGIN { printf "%.3f %.3f\n", b - a, u + s }'
}

echo "kitflash: $size bytes ($(((size + 127) / 128)) blocks) at $baud baud, fast mode, $rounds rounds"
ratios=()
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then
    read -r one_wall one_cpu <<<"$(run one 1)"
    read -r eight_wall eight_cpu <<<"$(run eight 8)"
  else
    read -r eight_wall eight_cpu <<<"$(run eight 8)"
    read -r one_wall one_cpu <<<"$(run one 1)"
  fi
  read -r floor_wall floor_cpu <<<"$(run floor 8 poll)"
  ratio=$(awk -v e="$eight_wall" -v o="$one_wall" 'BEGIN { printf "%.3f", e / o }')
  ratios+=("$ratio")
  awk -v r="$r" -v ow="$one_wall" -v oc="$one_cpu" -v ew="$eight_wall" -v ec="$eight_cpu" \
    -v ratio="$ratio" -v fw="$floor_wall" -v fc="$floor_cpu" 'BEGIN {
    printf "round %d  one port %6.2f s (cpu %.2f%%)  eight ports %6.2f s (cpu %.2f%%)  ratio %s" \
      "   poll floor, eight ports %6.2f s (cpu %.2f%%)\n",
      r, ow, 100 * oc / ow, ew, 100 * ec / ew, ratio, fw, 100 * fc / fw }'
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END {
  printf "ratio eight/one: median %.3f, spread %.3f .. %.3f (goal <= 1.05)\n", v[int((NR + 1) / 2)], v[1], v[NR] }'
