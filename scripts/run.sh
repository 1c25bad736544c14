#!/usr/bin/env bash
# Installs what is missing, builds Wavelark and starts it. Arguments are
# passed to the program (for example: scripts/run.sh -s1).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WAVELARK_BUILD_DIR:-$root/build}"
"$root/scripts/deps.sh" run
# Only the program is built. A build folder made here for the first time
# leaves the tests and benchmarks out, so their packages are not needed;
# the test command turns them on again.
options=()
if [ ! -f "$build/CMakeCache.txt" ]; then
  options=(-DWAVELARK_TESTS=OFF -DWAVELARK_BENCH=OFF)
fi
"$root/scripts/build.sh" --target wavelark "${options[@]}"

# A machine without a desktop session has no runtime folder and no sound
# server: give it both, so the program finds an output (PulseAudio's own
# null sink stands in when there is no sound card).
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="/tmp/runtime-$(id -u)"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
fi
if ! pactl info >/dev/null 2>&1; then
  pulseaudio --start --exit-idle-time=-1 >/dev/null 2>&1 || true
fi

exec "$build/src/wavelark" "$@"
