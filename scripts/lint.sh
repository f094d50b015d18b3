#!/usr/bin/env bash
# lint.sh BUILD_DIR - clang-tidy with the repository's .clang-tidy over every .cpp that the build
# compiles (headers are checked through them); fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${JOBS:-2}
[ -f "$build/compile_commands.json" ] || { echo "lint: no $build/compile_commands.json"; exit 2; }
source scripts/sources.sh
mapfile -t files < <(kit_sources | grep '\.cpp$')
# Only files the build knows: clang-tidy needs their compile flags.
known=()
for f in "${files[@]}"; do
  grep -q "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" && known+=("$PWD/$f")
done
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf '%s\n' "${known[@]}" |
  xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet --warnings-as-errors='*' >"$log" 2>&1 ||
  status=$?
grep -E 'warning:|error:' "$log" | sort -u || true
if [ "${status:-0}" -ne 0 ]; then
  echo "lint: findings above"
  exit 1
fi
echo "lint: ${#known[@]} files clean"
