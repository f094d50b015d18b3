#!/usr/bin/env bash
# kitxml_bench.sh - a whole `kitxml` process on a generated manifest of about 100 MB against the
# floor of a process that only reads the file whole into memory (read_floor), in the same run
# with the page cache warm. Not part of `make test`.
#
# The manifest has the shape bench_xml generates: a root, TOTAL, groups "RQ" of 64 entries of
# class "FILE" with six attributes, indented, CR LF line ends. SIZE_MIB (default 100); RUNS
# rounds (default 5), each running every program once, each round starting with another one.
# Prints each round's wall seconds and the ratio kitxml/floor of wall time and of CPU time
# (user + system: on a machine shared with other work, wall time is mostly waiting for a core),
# with minimum, median and maximum. KITXML_BASELINE=PATH adds another kitxml binary (an older
# build, say) to every round, with its ratios, so a change is measured before and after in one
# run. BENCH_DIR (default /tmp) must hold SIZE_MIB.
set -euo pipefail
bin=${KIT_BIN_DIR:-build/bin}
bin=$(cd "$bin" && pwd)
runs=${RUNS:-5}
size_mib=${SIZE_MIB:-100}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "kitxml_bench: RUNS must be a whole number above 0, not '$runs'" >&2; exit 2; }
[[ $size_mib =~ ^[1-9][0-9]*$ ]] || { echo "kitxml_bench: SIZE_MIB must be a whole number above 0, not '$size_mib'" >&2; exit 2; }
baseline=${KITXML_BASELINE:-}
work=$(mktemp -d "${BENCH_DIR:-/tmp}/kit-xml-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

free_kb=$(df -Pk "$work" | awk 'NR==2 {print $4}')
if [ "$free_kb" -lt $((size_mib * 1024 + 1024)) ]; then
  echo "kitxml_bench: needs $size_mib MiB free in $work, has $((free_kb / 1024)) MiB; skipped"
  exit 0
fi

python3 - "$work/m.xml" $((size_mib * 1024 * 1024)) <<'PY'
import sys
path, target = sys.argv[1], int(sys.argv[2])
parts = ['<?xml version="1.0" encoding="UTF-8"?>\r\n<ZK>\r\n  <TOTAL TOTAL="0000000000"/>\r\n']
size, entries, offset = len(parts[0]), 0, 0
while size < target:
    group = ['  <GROUP NAME="RQ">\r\n']
    for _ in range(64):
        length = 1000 + (entries * 7919) % 90000
        group.append('    <ENTRY CLASS="FILE" FILE_PATH="d:\\ROOT\\flashdisk\\navi\\map%03d\\tile%06d.dat" '
                     'FILE_FLAG="1" DELETE="0" LEN="%u" OFFSET="%u" HJY="%08x"/>\r\n'
                     % (entries // 500, entries, length, offset & 0xFFFFFFFF,
                        (entries * 2654435761) & 0xFFFFFFFF))
        offset += length
        entries += 1
    group.append('  </GROUP>\r\n')
    text = ''.join(group)
    parts.append(text)
    size += len(text)
parts.append('</ZK>\r\n')
with open(path, 'w', newline='') as f:
    f.write(''.join(parts))
PY
cat "$work/m.xml" >/dev/null  # page cache warm

# timed NAME: "WALL CPU" seconds of one run of the program NAME stands for.
timed() {
  local cmd
  case $1 in
    kitxml) cmd=("$bin/kitxml" "$work/m.xml") ;;
    baseline) cmd=("$baseline" "$work/m.xml") ;;
    floor) cmd=("$bin/read_floor" "$work/m.xml") ;;
  esac
  # bash's own timing: milliseconds, where /usr/bin/time gives hundredths
  local TIMEFORMAT='%3R %3U %3S'
  { time "${cmd[@]}" >"$work/out.txt" 2>&1; } 2>"$work/time.txt" ||
    { echo "kitxml_bench: failed: ${cmd[*]}" >&2; cat "$work/out.txt" >&2; exit 1; }
  awk '{printf "%.3f %.3f\n", $1, $2 + $3}' "$work/time.txt"
}

names=(kitxml floor)
[ -n "$baseline" ] && names+=(baseline)
echo "kitxml_bench: $(stat -c %s "$work/m.xml") bytes, $runs rounds, load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
declare -A ratios=() cpu_ratios=()
for ((r = 0; r < runs; r++)); do
  declare -A wall=() cpu=()
  line="round $r:"
  for ((k = 0; k < ${#names[@]}; k++)); do
    name=${names[$(((r + k) % ${#names[@]}))]}
    read -r w c < <(timed "$name")
    wall[$name]=$w cpu[$name]=$c
  done
  for name in "${names[@]}"; do
    line+=" $name ${wall[$name]}s (cpu ${cpu[$name]}s)"
    [ "$name" = floor ] && continue
    ratios[$name]+="$(awk -v a="${wall[$name]}" -v b="${wall[floor]}" 'BEGIN {printf "%.3f", a / b}') "
    cpu_ratios[$name]+="$(awk -v a="${cpu[$name]}" -v b="${cpu[floor]}" \
      'BEGIN {printf "%.3f", (b > 0) ? a / b : 0}') "
  done
  echo "  $line"
  unset wall cpu
done

# spread LIST: "min M, median M, max M" of a list of numbers.
spread() {
  tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR] = $1}
    END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
         printf "min %.2f, median %.2f, max %.2f", v[1], m, v[NR]}'
}
for name in "${names[@]}"; do
  [ "$name" = floor ] && continue
  echo "  $name/floor by round: wall $(spread "${ratios[$name]}"); cpu $(spread "${cpu_ratios[$name]}")"
done
