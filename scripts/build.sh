#!/usr/bin/env bash
# Configures and builds everything into build/ (the program folder is build/bin).
#   scripts/build.sh [target...]   (the default target when none is named;
#                                   `all benches` adds the benchmark programs)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cmake-args.sh
# shellcheck disable=SC2046 # one option a word
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(tarvix_cmake_args build) >/dev/null
cmake --build build -j"$(nproc)" ${1:+--target "$@"}
