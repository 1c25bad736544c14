#!/usr/bin/env bash
# Checks the C++ files of src/, tests/, bench/ and fuzz/ against .clang-format
# without changing them: exits non-zero, naming the files that differ, when
# any does.
#
#   scripts/format.sh         check (what the test command runs first)
#   scripts/format.sh --fix   format them all in place
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# The version the files are formatted with: another may lay them out otherwise.
tool=clang-format-14
command -v "$tool" >/dev/null 2>&1 || tool=clang-format

mapfile -t files < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

if [ "${1:-}" = --fix ]; then
  "$tool" -i "${files[@]}"
  exit 0
fi

report="$(mktemp "${TMPDIR:-/tmp}/wavelark-format.XXXXXX")"
trap 'rm -f "$report"' EXIT
if "$tool" --dry-run --Werror "${files[@]}" 2>"$report"; then
  exit 0
fi
echo "format: these files differ from .clang-format (scripts/format.sh --fix formats them):" >&2
grep -oE '^[^:]+\.(cpp|h):[0-9]+:[0-9]+: error' "$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
echo "format: the first differences:" >&2
head -n 30 "$report" >&2
exit 1
