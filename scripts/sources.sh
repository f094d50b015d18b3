# sources.sh - sourced: the C++ sources of the kit, one a line, for formatting and lint.
# Tracked files when this is a git checkout (so stray files do not count), else every file.
kit_sources() {
  local folders=(platform updater launcher installer resources tools tests bench fuzz)
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard -- "${folders[@]}" | grep -E '\.(cpp|h)$' | sort -u || true
  else
    local existing=()
    for f in "${folders[@]}"; do [ -d "$f" ] && existing+=("$f"); done
    find "${existing[@]}" -name '*.cpp' -o -name '*.h'
  fi
}
