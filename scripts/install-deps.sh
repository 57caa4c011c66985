#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Idempotent: quiet and quick when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build lld pkg-config git
  libsqlite3-dev libpng-dev libjpeg-dev
  libboost-all-dev
  gsoap libgsoap-dev
  libssl-dev
  zlib1g-dev libminizip-dev
  libfreetype-dev libfontconfig-dev
  libgl-dev libglu1-mesa-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  libwxgtk3.2-dev libwxgtk-webview3.2-dev libwebkit2gtk-4.0-dev
  libgtk-3-dev libx11-dev libxext-dev libxtst-dev
  libcurl4-openssl-dev
  libxml2-dev libxslt1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth openbox x11-utils
  xdotool imagemagick
  fonts-liberation fonts-dejavu-core
  zip unzip
  clang-format
  xchm fp-utils-3.2.2
  libgif-dev clang libclang-rt-14-dev
  poppler-utils libcairo2-dev libglib2.0-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: missing packages (${missing[*]}) and no sudo; run as root" >&2
    exit 1
  fi
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
