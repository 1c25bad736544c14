#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, ASan and UBSan) into
# build-fuzz/ (or $WAVELARK_FUZZ_BUILD_DIR) and runs each for SECONDS
# (default 20) on a copy of its seed corpus, with its dictionary.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz.sh 600 icyparser
#   scripts/fuzz.sh 0                         only configure and build
#
# Exits non-zero when any target finds something: a crash, a sanitizer
# report, a broken property, a timeout or a leak. The input that found it is
# kept in <build>/findings/<target>/ and the end of the report is printed.
# The seed corpus in the repository only grows when WAVELARK_FUZZ_GROW=1: the
# inputs of the run are then merged into fuzz/corpus/<target>/, only those that
# reach code the corpus does not (hit counts aside, so it stays small).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WAVELARK_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-20}"
shift || true

if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [SECONDS] [TARGET...]" >&2
  exit 2
fi

"$root/scripts/deps.sh" fuzz
. "$root/scripts/compilercache.sh"

# The tests are configured here too, not built: scripts/sanitize.sh quick
# builds some of them on these sanitized libraries.
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAVELARK_FUZZ=ON \
  -DWAVELARK_TESTS=ON -DWAVELARK_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzzers --parallel "$(nproc)"
[ "$seconds" -gt 0 ] || exit 0

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/fuzz_*.cpp; do
    name="$(basename "$source" .cpp)"
    targets+=("${name#fuzz_}")
  done
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/wavelark-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

failed=()
for target in "${targets[@]}"; do
  binary="$build/fuzz/fuzz_$target"
  if [ ! -x "$binary" ]; then
    echo "fuzz: no target $target" >&2
    failed+=("$target")
    continue
  fi
  corpus="$work/$target"
  mkdir -p "$corpus"
  if [ -d "$root/fuzz/corpus/$target" ]; then
    cp -R "$root/fuzz/corpus/$target/." "$corpus/"
  fi
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
  if [ -f "$root/fuzz/dict/$target.dict" ]; then
    options+=(-dict="$root/fuzz/dict/$target.dict")
  fi
  findings="$build/findings/$target"
  mkdir -p "$findings"
  log="$work/$target.log"
  if "$binary" "${options[@]}" -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    coverage="$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)"
    echo "fuzz: $target: ${runs:-?} runs, ${coverage:-no coverage line}, nothing found"
    if [ "${WAVELARK_FUZZ_GROW:-0}" = 1 ]; then
      mkdir -p "$root/fuzz/corpus/$target"
      "$binary" -merge=1 -use_counters=0 "$root/fuzz/corpus/$target" "$corpus" >/dev/null 2>&1
    fi
  else
    echo "fuzz: $target: FOUND SOMETHING; input kept in $findings/" >&2
    tail -n 40 "$log" >&2
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]}" >&2
  exit 1
fi
