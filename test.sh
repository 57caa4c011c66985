#!/usr/bin/env bash
# Installs the packages, builds, and runs every test (unit, gl and gui) under a virtual display.
# --sanitize: also builds the benchmark programs, then runs every unit and gl test under ASan
# and UBSan and the engine, dispatcher and base tests under TSan (scripts/sanitize.sh), and
# fuzzes every fuzz target for a few seconds as a libFuzzer program (fuzz/run.sh), as CI does.
set -euo pipefail
cd "$(dirname "$0")"
sanitize=0
[ "${1:-}" = "--sanitize" ] && sanitize=1
./scripts/install-deps.sh
if [ "$sanitize" -eq 1 ]; then
  ./scripts/build.sh all benches # CI also keeps the benchmark programs compiling
else
  ./scripts/build.sh
fi
cd build
# A test takes a core, a window test a lane of its own (cmake/TarvixTest.cmake):
# -j lets both kinds fill up.
lanes=$(sed -n 's/^TARVIX_GUI_LANES:STRING=//p' CMakeCache.txt)
xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j"$(($(nproc) + ${lanes:-1}))"
[ "$sanitize" -eq 0 ] || ../scripts/sanitize.sh asan tsan
[ "$sanitize" -eq 0 ] || ../fuzz/run.sh 3
