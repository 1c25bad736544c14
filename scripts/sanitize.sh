#!/usr/bin/env bash
# Builds and runs the tests that exercise memory and threads under the
# sanitizers: the unit and engine tests under AddressSanitizer with UBSan,
# the network, engine and recorder tests under ThreadSanitizer. Each kind
# gets a build folder of its own next to the normal one, so nothing mixes.
#
#   scripts/sanitize.sh           everything above, ASan+UBSan in a GCC
#                                 build of its own
#   scripts/sanitize.sh quick     what the test command runs: the unit,
#                                 network and engine tests under ASan+UBSan in
#                                 the fuzz build (clang, whose libraries are
#                                 already built with both), and the network,
#                                 engine and recorder tests under
#                                 ThreadSanitizer (the recorder's tests link
#                                 the headless logic only: about two minutes
#                                 to build on two cores)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
base="${WAVELARK_BUILD_DIR:-$root/build}"
. "$root/scripts/compilercache.sh"

# kind, sanitizers, test executables
run_kind() {
  local kind="$1" sanitizers="$2"
  shift 2
  local build="$base-$kind"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DWAVELARK_SANITIZE="$sanitizers" -DWAVELARK_BENCH=OFF -DWAVELARK_WERROR=OFF \
    "${launcher[@]}" >/dev/null
  # No -Werror here: the sanitizers make GCC warn inside the standard
  # library (std::regex) where no fault is.
  build_and_run "$kind" "$build" "$@"
}

# label, build folder, test executables: builds them there and runs each.
build_and_run() {
  local label="$1" build="$2"
  shift 2
  cmake --build "$build" --parallel "$(nproc)" --target "$@" || return 1
  local status=0
  for test in "$@"; do
    echo "== $label: $test"
    (cd "$build/tests" && "./$test" --gtest_brief=1) || status=1
  done
  return $status
}

# Every finding fails the run; leaks of the sound server's and Qt's
# libraries at exit are theirs, not ours, so leak checking stays off.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# libpulse's main-loop mutex is recursive with priority inheritance, which
# ThreadSanitizer's lock bookkeeping gets wrong (a "double lock", then lock
# cycles through a mutex it wrongly believes held, and an internal check
# failing on the many locks libpulse holds when a connection closes): its
# deadlock detector is off, its race detector on.
export TSAN_OPTIONS="halt_on_error=1:detect_deadlocks=0:suppressions=$root/scripts/tsan.supp"

# The fuzz build with its tests: the libraries the fuzz targets link are
# built there with ASan+UBSan already (and coverage, which only slows them).
run_in_fuzz_build() {
  local build="${WAVELARK_FUZZ_BUILD_DIR:-$base-fuzz}"
  WAVELARK_FUZZ_BUILD_DIR="$build" "$root/scripts/fuzz.sh" 0
  build_and_run "asan (fuzz build)" "$build" "$@"
}

status=0
if [ "${1:-}" = quick ]; then
  run_in_fuzz_build test_core test_platform_net test_platform_engine || status=1
  run_kind tsan thread test_platform_net test_platform_engine test_recording || status=1
  exit $status
fi
run_kind asan address,undefined test_core test_stations test_platform_net test_platform_engine || status=1
run_kind tsan thread test_platform_net test_platform_engine test_recording || status=1
exit $status
