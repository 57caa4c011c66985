#!/usr/bin/env bash
# Installs the packages, builds, and runs every test (unit, gl and gui) under a virtual display.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh
cd build
xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j"$(nproc)"
