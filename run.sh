#!/usr/bin/env bash
# Installs the packages, builds, makes the demo city and starts Tarvix2 on the user's display.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh
bin=build/bin
"$bin/tarvix-democity" --out "$bin" >/dev/null
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Tarvix2 needs a display (DISPLAY is not set); for a virtual one: xvfb-run -a ./run.sh" >&2
  exit 1
fi
cd "$bin" && exec ./Tarvix2 "$@"
