#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from an already built tree, unpacked with
# dpkg-deb -x into a temporary root, its tools run from there, its pages read by man, and
# lintian finds no error in it.
# usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(echo "$work"/out/*.deb)
[ -f "$deb" ] || { echo "no package made"; exit 1; }
dpkg-deb -x "$deb" "$work/root"
usr=$work/root/usr
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
case $depends in *libc6*) ;; *) echo "Depends has no libc6: shlibdeps did not run"; exit 1 ;; esac

programs="Velmora Corvand Sabrel zkpack kitflash kitreg kitlogo kitxml kitwin mcusim"
for p in $programs; do
  "$usr/bin/$p" --help >"$work/help" || { echo "$p --help failed"; exit 1; }
  grep -q "^usage: \|^usage:$" "$work/help" || { echo "$p --help has no usage line"; exit 1; }
  page=$usr/share/man/man1/$p.1.gz
  [ -f "$page" ] || { echo "no manual page for $p"; exit 1; }
  # groff's warnings are errors here: a page that reads badly fails.
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >"$work/page")
  [ -z "$warnings" ] || { echo "$p(1): $warnings"; exit 1; }
  for section in NAME SYNOPSIS OPTIONS "EXIT STATUS" EXAMPLES FILES; do
    grep -q "^$section" "$work/page" || { echo "$p(1) has no $section section"; exit 1; }
  done
  # The page says what --help says: every variable and option of the help is on the page.
  for word in $(grep -oE -- 'KIT_[A-Z0-9_]*|(^|[][ |(,])--[a-z][-a-z0-9]*' "$work/help" | tr -d '[]|(, ' | sort -u); do
    grep -q -- "$word" "$work/page" || { echo "$p(1) lacks $word of its --help"; exit 1; }
  done
done

# Completion as bash-completion loads it, by the tool's name, run on a command line in a folder
# with a few files: what it must offer and what it must not.
completions=$usr/share/bash-completion/completions
mkdir -p "$work/files/device"
touch "$work/files/kit.xml" "$work/files/notes.txt" "$work/files/logo.bmp"
complete_line() {  # TOOL LINE: the words offered for the line's last word (a new one after a space)
  (cd "$work/files" && PATH=$usr/bin:$PATH timeout 20 bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    read -ra COMP_WORDS <<<"$2"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$2 COMP_POINT=${#2}
    complete_function=$(complete -p "${COMP_WORDS[0]}" | sed "s/.*-F \([^ ]*\).*/\1/")
    "$complete_function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completions/$1" "$2")
}
while IFS='|' read -r line want refuse; do
  [ -n "$line" ] || continue
  offered=" $(complete_line "${line%% *}" "$line" | tr '\n' ' ') "
  for w in $want; do
    [[ $offered == *" $w "* ]] || { echo "completion of '$line' lacks $w: [$offered]"; exit 1; }
  done
  for w in $refuse; do
    [[ $offered != *" $w "* ]] || { echo "completion of '$line' offers $w: [$offered]"; exit 1; }
  done
done <<'CASES'
zkpack |pack list verify extract install keygen seal --help|--manifest
zkpack pack -|--manifest --payload -o --manifest-out --key --no-seal|--device-root --trust
zkpack install ZK --|--device-root --trust --verbose|--no-seal
zkpack install ZK --device-root |device|kit.xml notes.txt
zkpack pack --manifest |kit.xml notes.txt device|
kitflash mcurom.bin --|--port --ports-from --fast --retries --json --version|
kitflash mcurom.bin --retries ||kit.xml
kitreg |set get delete list|
kitreg set K N V --type |sz expand_sz multi_sz dword binary|kit.xml
kitlogo |logo.bmp device|notes.txt kit.xml
kitlogo logo.bmp -|-o --screen --raw --no-png --trace --stats|
kitxml |kit.xml device|notes.txt
kitxml --|--tree --offset --length|
kitwin |list send broadcast peer|
kitwin peer T --|--log --exit-on --hidden --ready-file|
mcusim --|--link --image-out --log --baud --exit-after-close --noise-every --delay-every --help|
mcusim --link |device kit.xml|
CASES
for c in $("$usr/bin/zkpack" --help | awk '$1 == "zkpack" {print $2}' | sort -u); do
  MANWIDTH=200 man -l "$usr/share/man/man1/zkpack.1.gz" 2>/dev/null | grep -q "zkpack $c" ||
    { echo "zkpack(1) lacks the command $c"; exit 1; }
done
[ -f "$usr/share/doc/navkit/copyright" ] && [ -f "$usr/share/doc/navkit/README.md" ]

# A package made, verified and installed by the unpacked zkpack; its manifest read by kitxml.
kit=$work/kit
mkdir -p "$kit/payload/FlashDisk/App" "$kit/device/FlashDisk/App"
head -c 70000 /dev/urandom >"$kit/payload/FlashDisk/App/nav.bin"
cat >"$kit/manifest.xml" <<'XML'
<ZK><TOTAL TOTAL="0"/><GROUP NAME="RQ">
  <FILE CLASS="FILE" FILE_PATH="d:\ROOT\FlashDisk\App\nav.bin" FILE_FLAG="1"/>
</GROUP></ZK>
XML
"$usr/bin/kitxml" --tree "$kit/manifest.xml" | grep -q "WELLFORMED yes"
"$usr/bin/zkpack" pack --manifest "$kit/manifest.xml" --payload "$kit/payload" -o "$kit/ZK" >/dev/null
"$usr/bin/zkpack" verify "$kit/ZK" >/dev/null
"$usr/bin/zkpack" install "$kit/ZK" --device-root "$kit/device" >/dev/null
cmp "$kit/payload/FlashDisk/App/nav.bin" "$kit/device/FlashDisk/App/nav.bin"

lintian --fail-on error "$deb" >"$work/lintian" 2>&1 || { cat "$work/lintian"; exit 1; }
grep -v "running with root privileges" "$work/lintian" || true
echo "package test: $(basename "$deb") unpacked, tools run, lintian without errors"
