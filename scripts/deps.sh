#!/usr/bin/env bash
# Installs the Debian packages Wavelark builds, runs and tests with.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

packages=(
  # build and run
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6svg6
  libcurl4-openssl-dev ca-certificates
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libmpg123-dev libpulse-dev pulseaudio pulseaudio-utils lame
  fonts-dejavu-core xdg-utils
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  icecast2 ezstream ffmpeg sox libsox-fmt-mp3 python3 openssl curl
  xvfb xauth xdotool x11-utils x11-apps imagemagick trayer openbox mpv
  dbus-daemon dbus-bin libglib2.0-bin playerctl python3-dbusmock
  # fuzzing (scripts/fuzz.sh): clang with libFuzzer and its sanitizer runtimes
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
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
