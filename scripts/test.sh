#!/usr/bin/env bash
# Installs what is missing, checks the code's format, builds Wavelark with
# its tests and runs them all, then builds the fuzz targets and runs each
# briefly.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WAVELARK_BUILD_DIR:-$root/build}"
"$root/scripts/deps.sh" test
# First, as it takes seconds: a file that differs from .clang-format fails the run.
"$root/scripts/format.sh"
# Tests and benchmarks on: the build folder may have been made by the run
# command, which leaves them out.
"$root/scripts/build.sh" -DWAVELARK_WERROR=ON -DWAVELARK_TESTS=ON -DWAVELARK_BENCH=ON
cd "$build"
# Most tests wait on servers, sound and windows rather than compute: half as
# many again as there are cores keeps the machine busy without starving any.
jobs=$(( $(nproc) * 3 / 2 ))
[ "$jobs" -ge 3 ] || jobs=3
ctest --output-on-failure --timeout 600 -j "$jobs"
"$root/scripts/fuzz.sh" 20
# Memory and thread checks: the unit, network and engine tests under
# ASan+UBSan (on the fuzz build's libraries), the network, engine and
# recorder tests under ThreadSanitizer.
"$root/scripts/sanitize.sh" quick
