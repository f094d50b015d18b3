#!/usr/bin/env bash
# run_bench.sh BUILD_DIR - runs every benchmark: Google Benchmark binaries bench_* and the
# comparison scripts bench/*.sh. Figures are ratios measured in the same run.
set -euo pipefail
build=$(cd "$1" && pwd)
shopt -s nullglob
for b in "$build"/bin/bench_*; do
  echo "== $(basename "$b")"
  "$b"
done
for s in bench/*.sh bench/*/*.sh; do
  echo "== $s"
  KIT_BIN_DIR="$build/bin" bash "$s"
done
