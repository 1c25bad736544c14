#!/usr/bin/env bash
# Installs what is missing, builds Wavelark with its tests and runs them all,
# then builds the fuzz targets and runs each briefly.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WAVELARK_BUILD_DIR:-$root/build}"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" -DWAVELARK_WERROR=ON
cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)"
"$root/scripts/fuzz.sh" 20
