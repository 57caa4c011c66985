# Sourced by the build scripts: tarvix_cmake_args <build folder> prints the
# generator and compiler launcher options for configuring that folder (ccache
# when installed and not disabled through CCACHE_DISABLE).
# Ninja when installed, except for a folder configured before with another
# generator (CMake cannot switch a folder's generator).
tarvix_cmake_args() {
  if command -v ninja >/dev/null 2>&1 &&
    ! grep -qs '^CMAKE_GENERATOR:INTERNAL=' "$1/CMakeCache.txt" ||
    grep -qs '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$1/CMakeCache.txt"; then
    echo -G Ninja
  fi
  if command -v ccache >/dev/null 2>&1 && [ -z "${CCACHE_DISABLE:-}" ]; then
    echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
  fi
}
