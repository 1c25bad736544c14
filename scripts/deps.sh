#!/usr/bin/env bash
# Installs the Debian packages Wavelark needs for one kind of use:
#
#   scripts/deps.sh run     build and run the program (scripts/run.sh)
#   scripts/deps.sh test    that, plus the tests, benchmarks, the format check
#                           and the fuzzing and sanitizer runs the test
#                           command ends with (scripts/test.sh; the default)
#   scripts/deps.sh fuzz    that of run, plus clang with libFuzzer and the
#                           test framework the fuzz build configures with
#                           (scripts/fuzz.sh)
#   scripts/deps.sh bench   that of test, plus the peers only benchmarks
#                           compare against (bench/bench_manyrecorders.py)
#
# Idempotent and quiet: one dpkg-query finds what is missing, and only that is
# installed; nothing is printed when everything is there.
set -euo pipefail

profile="${1:-test}"

run_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6svg6
  libcurl4-openssl-dev ca-certificates
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libmpg123-dev libpulse-dev pulseaudio pulseaudio-utils lame
  fonts-dejavu-core fonts-noto-cjk fonts-noto-color-emoji xdg-utils
)
test_framework_packages=(googletest libgtest-dev libgmock-dev)
test_packages=(
  libbenchmark-dev clang-format-14
  icecast2 ezstream ffmpeg sox libsox-fmt-mp3 python3 openssl curl
  xvfb xauth xdotool wmctrl x11-utils x11-apps imagemagick trayer openbox fluxbox mpv
  dbus-daemon dbus-bin libglib2.0-bin playerctl python3-dbusmock
  at-spi2-core python3-pyatspi systemd
)
# clang with libFuzzer and its sanitizer runtimes
fuzz_packages=(clang-14 libfuzzer-14-dev libclang-rt-14-dev)
# Not needed by any test, so the test command does not install them.
bench_packages=(streamripper)

case "$profile" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_framework_packages[@]}" "${test_packages[@]}" "${fuzz_packages[@]}") ;;
  fuzz) packages=("${run_packages[@]}" "${test_framework_packages[@]}" "${fuzz_packages[@]}") ;;
  bench)
    packages=("${run_packages[@]}" "${test_framework_packages[@]}" "${test_packages[@]}" "${fuzz_packages[@]}"
      "${bench_packages[@]}")
    ;;
  *)
    echo "usage: $0 [run|test|fuzz|bench]" >&2
    exit 2
    ;;
esac

# Packages dpkg does not know at all are left out of its answer (and make it
# exit non-zero), so what is missing is what the answer does not list as
# installed.
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)"
missing=()
for p in "${packages[@]}"; do
  if ! grep -qxF "$p install ok installed" <<<"$installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo -E)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
