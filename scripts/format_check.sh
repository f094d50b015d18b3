#!/usr/bin/env bash
# format_check.sh - fails, with the list of files, when a source is not formatted as
# .clang-format says. `make format` fixes them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/sources.sh
unformatted=()
while IFS= read -r file; do
  [ -f "$file" ] || continue  # deleted but not yet committed
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(kit_sources)
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "format-check: not formatted as .clang-format says (run make format):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "format-check: every source is formatted"
