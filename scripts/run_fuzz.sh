#!/usr/bin/env bash
# run_fuzz.sh BUILD_DIR SECONDS - runs every fuzz target for SECONDS against its seed corpus
# (fuzz/corpus/<target>) after replaying its regression cases (fuzz/regressions/<target>).
set -euo pipefail
build=$1
seconds=$2
shopt -s nullglob
targets=("$build"/bin/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets built"
  exit 0
fi
for target in "${targets[@]}"; do
  name=$(basename "$target")
  seeds=fuzz/corpus/$name
  regressions=fuzz/regressions/$name
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    echo "fuzz: replaying $regressions"
    "$target" "$regressions"/*
  fi
  echo "fuzz: $name for ${seconds}s"
  corpora=("$work")
  [ -d "$seeds" ] && corpora+=("$seeds")
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1 \
    "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" "${corpora[@]}" \
    2>"$work/log" || { tail -n 60 "$work/log"; echo "fuzz: $name FAILED"; exit 1; }
  grep -E '^stat::number_of_executed_units' "$work/log" || true
  rm -rf "$work"
  trap - EXIT
done
