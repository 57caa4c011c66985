#!/usr/bin/env bash
# Memory of the running program: the sum of the proportional set size (PSS,
# /proc/<pid>/smaps_rollup) of Tarvix2 and every process under it (the web
# engine's processes), after start-up and again after one name search, beside
# the bare toolkit opening one web view with a small page (startup_baseline),
# measured in the same run. Needs an X server (run-scales.sh gives one) and
# xdotool.
#
#   bench/memory_bench.sh [--build DIR] [--repetitions N] SCALE...
#
# SCALE 1 is the demo city. Each scale gets a program folder of its own (a
# copy of build/bin with a city of that scale) and fresh user folders.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
repetitions=1
scales=()
while (($#)); do
    case "$1" in
    --build) build="$2"; shift 2 ;;
    --repetitions) repetitions="$2"; shift 2 ;;
    -h | --help) sed -n '2,11p' "$0"; exit 0 ;;
    *) scales+=("$1"); shift ;;
    esac
done
((${#scales[@]})) || scales=(1)
baseline="$build/bench/helpers/startup_baseline"
for need in "$build/bin/Tarvix2" "$build/bin/tarvix-democity" "$baseline"; do
    [[ -x "$need" ]] || { echo "memory_bench: $need not built" >&2; exit 1; }
done
command -v xdotool >/dev/null || { echo "memory_bench: xdotool missing" >&2; exit 1; }
[[ -n "${DISPLAY:-}" ]] || { echo "memory_bench: no X server (DISPLAY)" >&2; exit 1; }

work="$(mktemp -d /tmp/memory-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# The process and every process under it, one pid a line.
tree() {
    local pid="$1" child
    echo "$pid"
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
        tree "$child"
    done
}

# "<total kB> <process count> <name:kB ...>" of the tree under a pid.
pss() {
    local total=0 count=0 parts="" pid kb name
    for pid in $(tree "$1"); do
        kb=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null)
        [[ -n "$kb" ]] || continue
        name=$(tr -d '\n' </proc/"$pid"/comm 2>/dev/null)
        total=$((total + kb))
        count=$((count + 1))
        parts+=" $name:$kb"
    done
    echo "$total $count$parts"
}

# Waits until the timeline file has at least N lines naming the step, or the
# seconds run out; false then.
wait_step() { # file step count seconds
    local deadline=$((SECONDS + $4))
    while ((SECONDS < deadline)); do
        (($(grep -c -- " $2\$" "$1" 2>/dev/null || true) >= $3)) && return 0
        sleep 0.05
    done
    return 1
}

press_enter_until_usable() { # log
    local deadline=$((SECONDS + 120))
    while ((SECONDS < deadline)); do
        grep -q ' usable$' "$1" 2>/dev/null && return 0
        for w in $(xdotool search --onlyvisible --name '^Tarvix2$' 2>/dev/null); do
            xdotool windowfocus "$w" key Return 2>/dev/null
        done
        sleep 0.05
    done
    return 1
}

mb() { awk -v kb="$1" 'BEGIN {printf "%.1f", kb / 1024}'; }

page="$work/baseline.html"
echo '<html><body style="font-family:Tahoma,sans-serif"><p>Baseline page</p></body></html>' >"$page"
status=0
for scale in "${scales[@]}"; do
    dir="$work/scale-$scale"
    mkdir -p "$dir/home" "$dir/common" "$dir/registry"
    cp -r "$build/bin/." "$dir/program"
    rm -rf "$dir/program/data" "$dir/program/Data"
    if ! "$dir/program/tarvix-democity" --out "$dir/program" --scale "$scale" >/dev/null; then
        echo "memory_bench: no city of scale $scale" >&2
        status=1
        continue
    fi
    for ((r = 1; r <= repetitions; ++r)); do
        echo "load: $(uptime)"
        # The baseline: the page shown, then a second for the web process to settle.
        rm -f "$work/bare-mark"
        TARVIX_BASELINE_MARK="$work/bare-mark" "$baseline" "$page" >/dev/null 2>&1 &
        bare=$!
        for _ in $(seq 600); do [[ -s "$work/bare-mark" ]] && break; sleep 0.05; done
        sleep 1
        read -r bare_kb bare_n bare_parts < <(pss "$bare")
        kill "$bare" 2>/dev/null
        wait "$bare" 2>/dev/null

        log="$dir/startup-log"
        rm -rf "$log" "$dir/home" "$dir/common" "$dir/registry"
        mkdir -p "$dir/home" "$dir/common" "$dir/registry"
        (cd "$dir/program" && HOME="$dir/home" XDG_CONFIG_HOME="$dir/home" XDG_DATA_HOME="$dir/home" \
            TARVIX_COMMON_DATA="$dir/common" TARVIX_REGISTRY_DIR="$dir/registry" TARVIX_STARTUP_LOG="$log" \
            exec ./Tarvix2 >/dev/null 2>&1) &
        prog=$!
        if ! press_enter_until_usable "$log"; then
            echo "scale $scale: the program was not usable within 120 s" >&2
            kill "$prog" 2>/dev/null
            wait "$prog" 2>/dev/null
            status=1
            continue
        fi
        sleep 1
        read -r start_kb start_n start_parts < <(pss "$prog")
        # One name search: a click into the "Что:" field, the query typed, then Return.
        ready=$(grep -c ' page ready: info panel$' "$log")
        # The main window: the program's widest visible window (its title names the city).
        win=""
        for w in $(xdotool search --onlyvisible --pid "$prog" 2>/dev/null); do
            width=$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | awk -F= '/^WIDTH/ {print $2}')
            if ((${width:-0} >= 1000)); then
                win=$w
                break
            fi
        done
        xdotool windowfocus "$win" mousemove --window "$win" 150 20 click 1 2>/dev/null
        # "аптеки" as key names: typed text is not reliable for letters of another keyboard layout.
        xdotool key --delay 60 Cyrillic_a Cyrillic_pe Cyrillic_te Cyrillic_ie Cyrillic_ka Cyrillic_i 2>/dev/null
        xdotool key --window "$win" Return 2>/dev/null
        searched=yes
        wait_step "$log" "page ready: info panel" $((ready + 1)) 60 || searched="no list page within 60 s"
        sleep 1
        read -r search_kb search_n search_parts < <(pss "$prog")
        kill "$prog" 2>/dev/null
        wait "$prog" 2>/dev/null
        echo "scale $scale, run $r: baseline $(mb "$bare_kb") MB in $bare_n processes;" \
            "after start-up $(mb "$start_kb") MB in $start_n ($(awk -v a="$start_kb" -v b="$bare_kb" 'BEGIN {printf "%.2f", a / b}')x);" \
            "after one search $(mb "$search_kb") MB in $search_n ($(awk -v a="$search_kb" -v b="$bare_kb" 'BEGIN {printf "%.2f", a / b}')x); search: $searched"
        echo "  baseline:$bare_parts"
        echo "  start-up:$start_parts"
        echo "  search:  $search_parts"
    done
done
echo "load at the end: $(uptime)"
exit $status
