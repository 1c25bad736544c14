#!/usr/bin/env bash
# Prints which folder of src/ includes which (both include forms), with the
# number of includes, one line per pair: "from -> to  count". An optional
# argument names another source tree.
set -euo pipefail
src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"
cd "$src"
find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort | while read -r file; do
    from="$(dirname "$file")"
    { grep -hoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' "$file" || true; } |
        sed -E 's/.*["<]([^">]+)[">]/\1/' | while read -r header; do
        [ -f "$header" ] || continue
        to="$(dirname "$header")"
        [ "$from" = "$to" ] || echo "$from -> $to"
    done
done | sort | uniq -c | awk '{ printf "%-22s -> %-22s %s\n", $2, $4, $1 }'
