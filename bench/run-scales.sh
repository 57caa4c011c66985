#!/usr/bin/env bash
# Runs the benchmark programs of a build at their usual scale and at a large
# city's scale, each with repetitions and only the aggregates printed (the
# median is the figure to quote), and the load average before every run: the
# machine may be shared, and a figure means little without it.
#
#   bench/run-scales.sh [--build DIR] [--large N] [--repetitions N] [--only] [program...]
#
#   --build DIR        build folder holding bench/ (default: build/ of this tree)
#   --large N          the large city's scale (default 1000)
#   --repetitions N    repetitions per run (default 3)
#   --only             run only the large scale, not the usual one
#   program...         bench programs to run (default: all that are built, then
#                      memory_bench, the script that sums the running program's
#                      memory on the demo city and the large city)
#
# Extra Google Benchmark flags go in BENCH_FLAGS (e.g. BENCH_FLAGS=--benchmark_filter=NameSearch).
# A city of scale 1000 takes about 30 s and 1 GB of memory to generate, per program.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
large=1000
repetitions=3
only_large=0
programs=()
while (($#)); do
    case "$1" in
    --build) build="$2"; shift 2 ;;
    --large) large="$2"; shift 2 ;;
    --repetitions) repetitions="$2"; shift 2 ;;
    --only) only_large=1; shift ;;
    -h | --help) sed -n '2,18p' "$0"; exit 0 ;;
    *) programs+=("$1"); shift ;;
    esac
done

# The variable each scaled program reads its scale from, and its usual scale.
declare -A scale_var=(
    [core_search_bench]=TARVIX_BENCH_SCALE
    [view_suggest_bench]=TARVIX_BENCH_SCALE
    [infopanel_bench]=TARVIX_BENCH_SCALE
    [route_bench]=TARVIX_BENCH_SCALE
    [view_route_bench]=TARVIX_BENCH_SCALE
    [startup_bench]=TARVIX_BENCH_SCALE
    [engine_bench]=ENGINE_BENCH_SCALE
)
declare -A usual_scale=(
    [core_search_bench]=200
    [view_suggest_bench]=200
    [infopanel_bench]=200
    [route_bench]=500
    [view_route_bench]=500
    [startup_bench]=100 # beside the demo city, which it always runs too
    [engine_bench]=50
)
# Programs without a city: a scale means nothing to them, they run once.
declare -A no_scale=(
    [decoder_bench]="decoders on generated inputs, with their own size sweep"
    [ui_bench]="a UI control on fixed tree sizes"
    [pagehost_bench]="the HTML control on a fixed page"
)

bench_dir="$build/bench"
if ((${#programs[@]} == 0)); then
    for f in "$bench_dir"/*; do
        [[ -f "$f" && -x "$f" ]] && programs+=("$(basename "$f")")
    done
    ((${#programs[@]})) && programs+=(memory_bench)
fi
if ((${#programs[@]} == 0)); then
    echo "no bench programs in $bench_dir (build first)" >&2
    exit 1
fi

# The web-view and start-up programs need an X server.
if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run >/dev/null; then
    exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$0" --build "$build" --large "$large" \
        --repetitions "$repetitions" $( ((only_large)) && echo --only) "${programs[@]}"
fi

flags=(--benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true)
read -r -a extra <<<"${BENCH_FLAGS:-}"
failed=()

run() { # program, scale label, environment assignment (or nothing)
    local program="$1" label="$2"
    shift 2
    echo
    echo "=== $program, $label"
    echo "load: $(uptime)"
    if ! env "$@" "$bench_dir/$program" "${flags[@]}" "${extra[@]}"; then
        failed+=("$program ($label)")
    fi
}

for program in "${programs[@]}"; do
    if [[ "$program" == memory_bench ]]; then
        # A script, not a Google Benchmark program: the demo city, then the large city.
        scales=()
        ((only_large)) || scales+=(1)
        scales+=("$large")
        echo
        echo "=== memory_bench, scales ${scales[*]}"
        "$root/bench/memory_bench.sh" --build "$build" --repetitions "$repetitions" "${scales[@]}" ||
            failed+=("memory_bench")
        continue
    fi
    if [[ ! -x "$bench_dir/$program" ]]; then
        echo "=== $program: not built" >&2
        failed+=("$program (not built)")
        continue
    fi
    if [[ -n "${no_scale[$program]:-}" ]]; then
        echo
        echo "=== $program: no scale (${no_scale[$program]})"
        run "$program" "its fixed sizes"
        continue
    fi
    var="${scale_var[$program]:-}"
    if [[ -z "$var" ]]; then
        echo "=== $program: scale variable unknown to this script, run as it is" >&2
        run "$program" "as built"
        continue
    fi
    ((only_large)) || run "$program" "usual scale ${usual_scale[$program]}" "$var=${usual_scale[$program]}"
    run "$program" "scale $large" "$var=$large"
done

echo
echo "load at the end: $(uptime)"
if ((${#failed[@]})); then
    printf 'failed: %s\n' "${failed[@]}" >&2
    exit 1
fi
