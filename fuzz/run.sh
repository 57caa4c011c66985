#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan; only the sources they
# link, see fuzz/CMakeLists.txt) and runs each for a given time, starting from
# its seeds and the demo city's files (made by the plain build in build/).
#   fuzz/run.sh [seconds per target, default 60] [target ...]
# Findings land in build-fuzz/artifacts/<target>/, logs in build-fuzz/logs/.
# Exits 1 when a target found something or did not run. TARVIX_JOBS sets the
# build's parallelism (all cores by default).
# Clang has no -fexec-charset, so it compiles a Windows-1251 copy of the
# sources (fuzz/cp1251-tree.py) whose narrow literals it keeps byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
shift || true
jobs=${TARVIX_JOBS:-$(nproc)}
root=$PWD/build-fuzz
supp=$PWD/scripts/sanitizers
# Memory that third-party libraries keep until the process ends is not ours to
# report (the same suppressions as the sanitizer runs).
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
python3 fuzz/cp1251-tree.py . "$root/src"
source scripts/cmake-args.sh
# shellcheck disable=SC2046 # one option a word
cmake -S "$root/src" -B "$root/build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIX_SANITIZE=fuzzer $(tarvix_cmake_args "$root/build") >/dev/null
cmake --build "$root/build" --target fuzz_all -j"$jobs"
# The demo city needs no sanitizer: the plain build (build/) makes it.
if [ ! -d "$root/city" ]; then
  if [ -f build/CMakeCache.txt ]; then
    cmake --build build --target tarvix-democity -j"$jobs"
  else
    scripts/build.sh tarvix-democity
  fi
  fuzz/make-corpus.sh build/bin/tarvix-democity "$root/city"
fi

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(picture registry html road transport tga map codecs fts sanitize plan zip)
mkdir -p "$root/logs"
failed=0
printf '%-10s %12s %8s %8s %s\n' target executions cov ft finding
for t in "${targets[@]}"; do
  corpus=$root/corpus/$t
  mkdir -p "$corpus" "$root/artifacts/$t"
  # libFuzzer stops at a folder that does not exist: only those that do.
  seeds=()
  for d in "fuzz/seeds/$t" "$root/city/$t"; do
    [ -d "$d" ] && seeds+=("$d")
  done
  log=$root/logs/$t.log
  set +e
  "$root/build/fuzz/fuzz_$t" "$corpus" "${seeds[@]}" -max_total_time="$secs" -timeout=20 \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$root/artifacts/$t/" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n1 | cut -d' ' -f2 || true)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n1 | cut -d' ' -f2 || true)
  finding=none
  if [ $rc -ne 0 ]; then
    finding="exit $rc, see $log"
  elif [ -z "$execs" ] || [ "$execs" -eq 0 ]; then
    finding="did not run, see $log"
  fi
  [ "$finding" = none ] || failed=1
  printf '%-10s %12s %8s %8s %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$finding"
done
exit $failed
