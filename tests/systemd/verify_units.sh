#!/usr/bin/env bash
# Checks the systemd user units as the user manager would load them, with
# systemd-analyze verify: syntax, every setting known and valid, the
# instance's ExecStart an executable (the built program, in this copy of the
# units), the timer's service there. Any remark fails the test, not only
# errors: systemd merely warns about a value it cannot parse and ignores it.
#
#   verify_units.sh UNIT_FOLDER
set -uo pipefail
units="$1"
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
# The user manager's own folders; the manual page is installed with the
# program, not in the build folder.
output="$(XDG_RUNTIME_DIR="$runtime" systemd-analyze --user --man=no verify \
  "$units/wavelark-record@2.service" "$units/wavelark-record@2.timer" 2>&1)"
status=$?
if [ $status -ne 0 ] || [ -n "$output" ]; then
  echo "systemd-analyze verify (status $status):"
  echo "$output"
  exit 1
fi
echo "units verified"
