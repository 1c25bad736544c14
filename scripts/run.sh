#!/usr/bin/env bash
# Installs what is missing, builds Wavelark and starts it. Arguments are
# passed to the program (for example: scripts/run.sh -s1).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
exec "${WAVELARK_BUILD_DIR:-$root/build}/src/wavelark" "$@"
