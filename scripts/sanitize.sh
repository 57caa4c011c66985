#!/usr/bin/env bash
# Sanitizer runs, each in a build folder of its own with only the targets it needs
# (ccache shared with the plain build; line tables only, cmake/Sanitize.cmake):
#   asan  build-asan: every unit and gl test, the fuzz replays included, under
#         AddressSanitizer (leaks too) and UndefinedBehaviorSanitizer;
#   tsan  build-tsan: the engine, dispatcher and base tests under ThreadSanitizer.
# CI runs both (test.sh --sanitize). Noise from third-party libraries is
# suppressed by library name only (scripts/sanitizers/*.supp); a finding in our
# code fails the run. TARVIX_JOBS sets the build and test parallelism.
#   scripts/sanitize.sh [asan] [tsan]      (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TARVIX_JOBS:-$(nproc)}
supp=$PWD/scripts/sanitizers
source scripts/cmake-args.sh

# Builds the tests of a build folder that match a ctest selection, then runs them.
run() {
  local dir=$1 kind=$2
  shift 2
  local start=$SECONDS
  # shellcheck disable=SC2046 # one option a word
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIX_SANITIZE="$kind" $(tarvix_cmake_args "$dir") >/dev/null
  local targets=(democity_data) # the program folder's demo city
  # Tests run by a script (the include layering check) have no target to build.
  local known
  known=$(cmake --build "$dir" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p; s/^\([^ /]*\): phony$/\1/p')
  for t in $(cd "$dir" && ctest -N "$@" 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p'); do
    case $t in
      fuzz_replay_*) targets+=("fuzz_${t#fuzz_replay_}") ;;
      fuzz_city_corpus) targets+=(tarvix-democity) ;;
      engine_exports_only_engine) targets+=(EngineTarvix2) ;;
      *) if grep -qx -- "$t" <<<"$known"; then targets+=("$t"); fi ;;
    esac
  done
  cmake --build "$dir" --target "${targets[@]}" -j"$jobs"
  (cd "$dir" &&
    ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0" \
      LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp" \
      LP_NUM_THREADS=0 TSAN_OPTIONS="suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
      ctest "$@" -j"$jobs" --output-on-failure)
  echo "sanitize: $kind run in $dir took $((SECONDS - start)) s" >&2
}
# Mesa's rasterizer draws on the calling thread with LP_NUM_THREADS=0: its own
# threads are not ours to check.
# intercept_tls_get_addr=0: after many GL contexts come and go in one process
# (the demo-city engine tests), the runtime's record of dynamically loaded
# libraries' thread-local blocks holds a stale range, and the leak check at exit
# crashes reading it ("Tracer caught signal 11"). Without the record those
# blocks are not scanned for pointers: that can only add leak reports, never
# hide one.

runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(asan tsan)
for r in "${runs[@]}"; do
  case $r in
    asan) run build-asan address -L '^(unit|gl)$' ;;
    tsan) run build-tsan thread -R '^(base_tests|ui_dispatch_tests|engine_.*)$' ;;
    *)
      echo "sanitize: unknown run $r (asan or tsan)" >&2
      exit 2
      ;;
  esac
done
