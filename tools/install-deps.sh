#!/bin/sh
# Installs every Debian package that building, running and testing Melodeck need.
# Idempotent: does nothing when everything is already installed.
set -eu

PACKAGES="
  build-essential cmake pkg-config make
  libsdl2-dev libfluidsynth-dev libgtk-3-dev
  libpango1.0-dev libcairo2-dev libuchardet-dev fonts-dejavu-core fonts-noto-core fonts-noto-cjk
  freepats
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick
  clang libclang-rt-14-dev
  timgm6mb-soundfont dpkg-dev
  python3 python3-mido python3-pil python3-numpy fonts-dejavu-core
  timidity wildmidi libgif-dev time
  appstream dbus-daemon libglib2.0-bin
  libsoup-3.0-dev libjson-glib-dev libqrencode-dev
  chromium chromium-driver python3-selenium zbar-tools
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "install-deps: installing$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
