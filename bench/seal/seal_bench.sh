#!/usr/bin/env bash
# seal_bench.sh - the installer's verification pass against `openssl dgst -sha256` over the same
# package, and a sealed `zkpack install` against an unsealed one of the same payload, all in one
# run with the page cache warm. Not part of `make test`.
#
# SIZE_MIB (default 1024) of payload in 16 files; RUNS rounds (default 3), each timing the four
# in turn, each round starting with another of them. Prints each round's wall seconds, and the
# ratios' minimum, median and maximum, of wall time and of CPU time (user + system: on a machine
# shared with other work, wall time is mostly waiting for a core):
#   speed  = openssl's time / the pass's time (1.0: as fast as openssl; the goal is >= 0.9)
#   extra  = (sealed install - unsealed install) / the pass's time (the goal is <= 1.0)
# BENCH_DIR (default /tmp) must hold about 4 x SIZE_MIB.
set -euo pipefail
bin=${KIT_BIN_DIR:-build/bin}
bin=$(cd "$bin" && pwd)
runs=${RUNS:-3}
size_mib=${SIZE_MIB:-1024}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "seal_bench: RUNS must be a whole number above 0, not '$runs'" >&2; exit 2; }
[[ $size_mib =~ ^[1-9][0-9]*$ ]] || { echo "seal_bench: SIZE_MIB must be a whole number above 0, not '$size_mib'" >&2; exit 2; }
work=$(mktemp -d "${BENCH_DIR:-/tmp}/kit-seal-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

need_kb=$((4 * size_mib * 1024))
free_kb=$(df -Pk "$work" | awk 'NR==2 {print $4}')
if [ "$free_kb" -lt "$need_kb" ]; then
  echo "seal_bench: needs $((need_kb / 1024)) MiB free in $work, has $((free_kb / 1024)) MiB; skipped"
  exit 0
fi
command -v openssl >/dev/null || { echo "seal_bench: openssl missing; skipped"; exit 0; }

mkdir -p "$work/payload/FlashDisk"
entries=""
for ((i = 0; i < 16; i++)); do
  head -c $((size_mib * 1024 * 1024 / 16)) /dev/urandom >"$work/payload/FlashDisk/f$i.bin"
  entries+="<F CLASS=\"FILE\" FILE_PATH=\"d:\\ROOT\\FlashDisk\\f$i.bin\" FILE_FLAG=\"1\"/>"
done
echo "<ZK><TOTAL TOTAL=\"0\"/><G NAME=\"RQ\">$entries</G></ZK>" >"$work/m.xml"
"$bin/zkpack" pack --manifest "$work/m.xml" --payload "$work/payload" -o "$work/sealed.zk" >/dev/null
"$bin/zkpack" pack --manifest "$work/m.xml" --payload "$work/payload" -o "$work/plain.zk" \
  --no-seal >/dev/null
rm -rf "$work/payload"
cat "$work/sealed.zk" "$work/plain.zk" >/dev/null  # page cache warm

# timed COMMAND...: "WALL CPU" seconds of one run.
timed() {
  /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
    { echo "seal_bench: failed: $*" >&2; cat "$work/err.txt" >&2; exit 1; }
  awk '{printf "%.3f %.3f", $1, $2 + $3}' "$work/time.txt"
}
install_into() {
  rm -rf "$work/target" && mkdir -p "$work/target" && sync
  KIT_TRACE=/dev/null timed "$bin/zkpack" install "$1" --device-root "$work/target"
}

echo "seal_bench: $size_mib MiB, $runs rounds, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-6s %8s %8s %9s %9s %7s %7s %8s %8s\n' round openssl pass sealed unsealed speed extra \
  cpu-spd cpu-ext
speeds=() extras=() cpu_speeds=() cpu_extras=()
for ((r = 0; r < runs; r++)); do
  declare -A t=()
  order=(openssl pass sealed unsealed)
  for ((k = 0; k < 4; k++)); do
    what=${order[$(((r + k) % 4))]}
    case $what in
      openssl) t[$what]=$(timed openssl dgst -sha256 "$work/sealed.zk") ;;
      pass) t[$what]=$(timed "$bin/seal_pass" "$work/sealed.zk") ;;
      sealed) t[$what]=$(install_into "$work/sealed.zk") ;;
      unsealed) t[$what]=$(install_into "$work/plain.zk") ;;
    esac
  done
  # field 1: wall, field 2: CPU
  ratios() {
    awk -v o="${t[openssl]% *}" -v p="${t[pass]% *}" -v s="${t[sealed]% *}" -v u="${t[unsealed]% *}" \
      -v oc="${t[openssl]#* }" -v pc="${t[pass]#* }" -v sc="${t[sealed]#* }" -v uc="${t[unsealed]#* }" \
      'BEGIN {printf "%.2f %.2f %.2f %.2f", o / p, (s - u) / p, oc / pc, (sc - uc) / pc}'
  }
  read -r speed extra cpu_speed cpu_extra <<<"$(ratios)"
  speeds+=("$speed") extras+=("$extra") cpu_speeds+=("$cpu_speed") cpu_extras+=("$cpu_extra")
  printf '%-6s %8s %8s %9s %9s %7s %7s %8s %8s\n' "$r" "${t[openssl]% *}" "${t[pass]% *}" \
    "${t[sealed]% *}" "${t[unsealed]% *}" "$speed" "$extra" "$cpu_speed" "$cpu_extra"
  unset t
done
spread() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {printf "min %s median %s max %s", v[1], v[int((NR + 1) / 2)], v[NR]}'; }
echo "speed (openssl / pass, goal >= 0.9): wall $(spread "${speeds[@]}"); cpu $(spread "${cpu_speeds[@]}")"
echo "extra ((sealed - unsealed) / pass, goal <= 1.0): wall $(spread "${extras[@]}"); cpu $(spread "${cpu_extras[@]}")"
