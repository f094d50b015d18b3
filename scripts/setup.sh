#!/usr/bin/env bash
# Installs the Debian packages the kit needs to build and test, when any is missing.
set -euo pipefail
packages=(g++ cmake ninja-build make libgtest-dev libgmock-dev libbenchmark-dev
          clang clang-format clang-tidy libclang-rt-14-dev libpng-dev python3
          libfltk1.3-dev libx11-dev libxtst-dev xvfb fonts-wqy-zenhei libssl-dev openssl
          dpkg-dev fakeroot lintian man-db file bash-completion)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
