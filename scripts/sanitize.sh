#!/usr/bin/env bash
# Sanitizer runs, each in a build folder of its own with only the targets it needs:
#   asan  build-asan: every unit and gl test, the fuzz replays included, under
#         AddressSanitizer (leaks too) and UndefinedBehaviorSanitizer;
#   tsan  build-tsan: the engine, dispatcher and base tests under ThreadSanitizer.
# Noise from third-party libraries is suppressed by library name only
# (scripts/sanitizers/*.supp); a finding in our code fails the run.
#   scripts/sanitize.sh [asan] [tsan]      (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
supp=$PWD/scripts/sanitizers
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

configure() {
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIX_SANITIZE="$2" "${launcher[@]}" >/dev/null
}

# Test names of a build folder matching a ctest selection.
tests_of() {
  local dir=$1
  shift
  (cd "$dir" && ctest -N "$@" | sed -n 's/^ *Test *#[0-9]*: //p')
}

run_asan() {
  local start=$SECONDS
  configure build-asan address
  local targets=()
  for t in $(tests_of build-asan -L '^(unit|gl)$'); do
    case $t in
      fuzz_replay_*) targets+=("fuzz_${t#fuzz_replay_}") ;;
      fuzz_city_corpus) targets+=(tarvix-democity) ;;
      *) targets+=("$t") ;;
    esac
  done
  cmake --build build-asan --target "${targets[@]}" -j"$jobs"
  (cd build-asan &&
    ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1" \
      LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp" \
      ctest -L '^(unit|gl)$' -j"$jobs" --output-on-failure)
  echo "sanitize: asan run took $((SECONDS - start)) s" >&2
}

run_tsan() {
  local start=$SECONDS
  configure build-tsan thread
  local pattern='^(base_tests|ui_dispatch_tests|engine_.*)$'
  mapfile -t targets < <(tests_of build-tsan -R "$pattern")
  cmake --build build-tsan --target "${targets[@]}" -j"$jobs"
  # Mesa's rasterizer draws on the calling thread: its own threads are not ours to check.
  (cd build-tsan &&
    LP_NUM_THREADS=0 TSAN_OPTIONS="suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
      ctest -R "$pattern" -j"$jobs" --output-on-failure)
  echo "sanitize: tsan run took $((SECONDS - start)) s" >&2
}

runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(asan tsan)
for r in "${runs[@]}"; do
  case $r in
    asan) run_asan ;;
    tsan) run_tsan ;;
    *) echo "sanitize: unknown run $r (asan or tsan)" >&2; exit 2 ;;
  esac
done
