#!/usr/bin/env bash
# Configures and builds Wavelark into build/ (or $WAVELARK_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WAVELARK_BUILD_DIR:-$root/build}"
. "$root/scripts/compilercache.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
