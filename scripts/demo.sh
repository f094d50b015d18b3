#!/usr/bin/env bash
# demo.sh BUILD_DIR - runs the kit on an emulated device made on the spot. Each step is a
# script in scripts/demo.d, run in name order with KIT_BIN_DIR and a fresh DEMO_DIR.
set -euo pipefail
build=$(cd "$1" && pwd)
demo_dir=$(mktemp -d /tmp/kit-demo.XXXXXX)
echo "demo: working in $demo_dir"
shopt -s nullglob
for step in scripts/demo.d/*.sh; do
  echo "== demo: $(basename "$step" .sh)"
  KIT_BIN_DIR="$build/bin" DEMO_DIR="$demo_dir" bash "$step"
done
echo "demo: done (files kept in $demo_dir)"
