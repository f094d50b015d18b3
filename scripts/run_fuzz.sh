#!/usr/bin/env bash
# run_fuzz.sh BUILD_DIR SECONDS - runs every fuzz target for SECONDS against its seed corpus
# (fuzz/corpus/<target>), with its dictionary (fuzz/dicts/<target>.dict) when it has one, after
# replaying its regression cases (fuzz/regressions/<target>). An input that runs longer than 25 s
# counts as a hang and fails the run. Prints each target's inputs run, their rate, the coverage
# reached and the corpus it grew.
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
  corpora=("$work/corpus")
  mkdir -p "$work/corpus"
  [ -d "$seeds" ] && corpora+=("$seeds")
  options=()
  [ -f "fuzz/dicts/$name.dict" ] && options+=("-dict=fuzz/dicts/$name.dict")
  # An install's allocations and frees do not pair up within one input as libFuzzer counts them
  # (its read-ahead thread comes and goes), so it would search for leaks after every input, at a
  # fifth of the speed. The leak check when the run ends stays.
  [ "$name" = fuzz_package ] && options+=(-detect_leaks=0)
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1 \
    "$target" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 -artifact_prefix="$work/" \
    "${options[@]}" "${corpora[@]}" \
    2>"$work/log" || { tail -n 60 "$work/log"; echo "fuzz: $name FAILED"; exit 1; }
  units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")
  coverage=$(grep -E '^#[0-9]+' "$work/log" | tail -n 1 | sed -n 's/.*cov: \([0-9]*\) ft: \([0-9]*\).*/\1 edges, \2 features/p')
  echo "fuzz: $name: ${units:-?} inputs in ${seconds}s (${rate:-?}/s), coverage ${coverage:-?}," \
    "$(ls "$work/corpus" | wc -l) new corpus inputs"
  rm -rf "$work"
  trap - EXIT
done
