#!/usr/bin/env bash
# install_bench.sh - `zkpack install` against the floor (install_floor: read the package once,
# write the same files and read them back) and against `tar -xf` of the same payload, all in one
# run; peak memory against the largest LEN. Not part of `make test`.
#
# Three payloads: "big", 1 GiB in 256 files; "small", 200 MB in 20,000 files; "small5000",
# 50 MB in 5,000 files in one package. A manifest holds at most 1,000,000 bytes, about 9,000
# entries, so the 20,000 files travel in 4 packages of 5,000. PAYLOADS picks some of them
# (default "big small small5000"), e.g. PAYLOADS=small5000 for a short run.
# RUNS rounds (default 5): the ratios of each round with their spread, every round's seconds,
# and the best times.
# BENCH_DIR (default /tmp) must hold ~5 GiB (~0.5 GiB without "big").
set -euo pipefail
bin=${KIT_BIN_DIR:-build/bin}
bin=$(cd "$bin" && pwd)
runs=${RUNS:-5}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "install_bench: RUNS must be a whole number above 0, not '$runs'" >&2; exit 2; }
payloads=${PAYLOADS:-big small small5000}
for payload in $payloads; do
  case $payload in
    big | small | small5000) ;;
    *) echo "install_bench: unknown payload '$payload' (big, small, small5000)" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d "${BENCH_DIR:-/tmp}/kit-install-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

need_kb=$((512 * 1024))
case " $payloads " in *" big "*) need_kb=$((5 * 1024 * 1024)) ;; esac
free_kb=$(df -Pk "$work" | awk 'NR==2 {print $4}')
if [ "$free_kb" -lt "$need_kb" ]; then
  echo "install_bench: needs $((need_kb / 1024)) MiB free in $work, has $((free_kb / 1024)) MiB; skipped"
  exit 0
fi

# make_payload NAME FILES BYTES FOLDERS PACKAGES: payload, manifests, packages, floor lists, tar.
make_payload() {
  local name=$1 files=$2 bytes=$3 folders=$4 packages=$5
  python3 - "$work/$name" "$files" "$bytes" "$folders" "$packages" <<'PY'
import os, sys
top, files, size, folders, packages = sys.argv[1], *map(int, sys.argv[2:])
per = files // packages
for p in range(packages):
    entries, listing = [], []
    for i in range(p * per, (p + 1) * per):
        rel = "FlashDisk/Data%02d/f%05d.bin" % (i % folders, i)
        path = os.path.join(top, "payload", rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(os.urandom(size))
        entries.append('<F CLASS="FILE" FILE_PATH="d:\\ROOT\\%s" FILE_FLAG="1"/>' % rel.replace("/", "\\"))
        listing.append("%s %d" % (rel, size))
    with open(os.path.join(top, "m%d.xml" % p), "w") as f:
        f.write('<ZK><TOTAL TOTAL="0"/><G NAME="RQ">\n' + "\n".join(entries) + "\n</G></ZK>\n")
    with open(os.path.join(top, "list%d.txt" % p), "w") as f:
        f.write("\n".join(listing) + "\n")
PY
  for ((p = 0; p < packages; p++)); do
    "$bin/zkpack" pack --manifest "$work/$name/m$p.xml" --payload "$work/$name/payload" \
      -o "$work/$name/ZK$p" --no-seal >/dev/null  # the engine alone: bench/seal times the check
  done
  tar -cf "$work/$name/payload.tar" -C "$work/$name/payload" .
}

# run_once COMMAND...: prints "SECONDS PEAK_KB CPU_SECONDS" of one run into an empty target folder (emptied
# untimed before the run). CPU time in microseconds from the children's rusage: /usr/bin/time
# rounds to 10 ms, a tenth of a 5,000-file install.
run_once() {
  rm -rf "$work/target" && mkdir -p "$work/target"
  sync
  python3 - "$*" "$work/err.txt" <<'PY' || { echo "install_bench: failed: $*" >&2; cat "$work/err.txt" >&2; exit 1; }
import resource, subprocess, sys, time
start = time.monotonic()
with open(sys.argv[2], "w") as err:
    code = subprocess.run(["bash", "-c", sys.argv[1]], stdout=subprocess.DEVNULL, stderr=err).returncode
wall = time.monotonic() - start
use = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f %d %.4f" % (wall, use.ru_maxrss, use.ru_utime + use.ru_stime))
sys.exit(code)
PY
}

measure() {
  local name=$1 packages=$2 largest=$3 goal=$4
  local zk_cmd="" floor_cmd="" p
  for ((p = 0; p < packages; p++)); do
    zk_cmd+="KIT_TRACE=/dev/null '$bin/zkpack' install '$work/$name/ZK$p' --device-root '$work/target' && "
    floor_cmd+="'$bin/install_floor' '$work/$name/ZK$p' '$work/$name/list$p.txt' '$work/target' && "
  done
  zk_cmd+="true"
  floor_cmd+="true"
  local tar_cmd="tar -xf '$work/$name/payload.tar' -C '$work/target'"
  # Rounds interleave the three, so that a busy moment of the machine hits them alike, and each
  # round starts with another of them, so that none always runs right after the gigabytes that
  # another wrote and the clean-up removed. An untimed round first lets the writing of the
  # payloads settle. Each round gives its own install/floor ratio of wall time and of CPU time
  # (user + system: on a machine shared with other work, wall time is mostly waiting for a
  # core); their spread is printed with the best times and the largest peak memory of the
  # install.
  run_once "$zk_cmd" >/dev/null
  run_once "$floor_cmd" >/dev/null
  local zs=999999 fs=999999 ts=999999 zkb=0 ratios="" cpuratios="" rounds="" s kb r z f zc fc c
  local turn
  for ((r = 0; r < runs; r++)); do
    for turn in $(((r + 0) % 3)) $(((r + 1) % 3)) $(((r + 2) % 3)); do
      case $turn in
        0)
          read -r z kb zc < <(run_once "$zk_cmd")
          [ "$kb" -gt "$zkb" ] && zkb=$kb
          ;;
        1) read -r f kb fc < <(run_once "$floor_cmd") ;;
        2) read -r s kb c < <(run_once "$tar_cmd") ;;
      esac
    done
    cpuratios+="$(awk -v a="$zc" -v b="$fc" 'BEGIN {printf "%.3f", (b > 0) ? a / b : 0}') "
    zs=$(awk -v a="$z" -v b="$zs" 'BEGIN {print (a < b) ? a : b}')
    fs=$(awk -v a="$f" -v b="$fs" 'BEGIN {print (a < b) ? a : b}')
    ts=$(awk -v a="$s" -v b="$ts" 'BEGIN {print (a < b) ? a : b}')
    ratios+="$(awk -v a="$z" -v b="$f" 'BEGIN {printf "%.3f", (b > 0) ? a / b : 0}') "
    rounds+=" $z/$f/$s"
  done
  local limit_kb=$(((largest + 16 * 1024 * 1024) / 1024))
  local load
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  awk -v n="$name" -v rounds="$rounds" -v zs="$zs" -v fs="$fs" -v ts="$ts" -v zkb="$zkb" -v lim="$limit_kb" \
      -v big="$largest" -v ratios="$ratios" -v cpuratios="$cpuratios" -v load="$load" -v goal="$goal" '
  function sorted(list, a,   k, i, j, t) {
    k = split(list, a, " ")
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return k
  }
  function median(a, k) { return (k % 2) ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2 }
  BEGIN {
    k = sorted(ratios, r)
    sorted(cpuratios, c)
    printf "%s: zkpack install %.2fs, floor %.2fs, tar -xf %.2fs (best of %d; load average %s)\n", n, zs, fs, ts, k, load
    printf "  install/floor by round: min %.2f, median %.2f, max %.2f (goal <= %s); best/best %.2f\n", r[1], median(r, k), r[k], goal, zs / fs
    printf "  install/floor of CPU time by round: min %.2f, median %.2f, max %.2f\n", c[1], median(c, k), c[k]
    printf "  install/tar %.2f, floor/tar %.2f\n", zs / ts, fs / ts
    printf "  seconds by round (install/floor/tar):%s\n", rounds
    printf "  peak memory %.1f MiB; largest LEN %.1f MiB + 16 MiB = %.1f MiB (goal), ratio %.2f\n",
           zkb / 1024, big / 1048576, lim / 1024, zkb / lim
  }'
}

echo "install_bench: generating payloads in $work"
for payload in $payloads; do
  case $payload in
    big) make_payload big 256 $((4 * 1024 * 1024)) 4 1 ;;
    small) make_payload small 20000 10000 20 4 ;;
    small5000) make_payload small5000 5000 10000 5 1 ;;
  esac
done
for payload in $payloads; do
  case $payload in
    big) measure big 1 $((4 * 1024 * 1024)) 1.25 ;;
    small) measure small 4 10000 1.10 ;;
    small5000) measure small5000 1 10000 1.10 ;;
  esac
done
