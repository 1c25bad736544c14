#!/usr/bin/env bash
# Configures and builds Wavelark into build/ (or $WAVELARK_BUILD_DIR).
#
#   scripts/build.sh [--target NAME]... [CMAKE OPTIONS]
#
# With --target, only those targets (and what they need) are built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WAVELARK_BUILD_DIR:-$root/build}"
targets=()
while [ $# -ge 2 ] && [ "$1" = --target ]; do
  targets+=(--target "$2")
  shift 2
done
. "$root/scripts/compilercache.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
