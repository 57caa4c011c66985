#!/bin/sh
# Runs one test program inside a fresh home, data and registry folder.
# TARVIX_TEST_DISPLAY=1 (the window tests): on a virtual display of its own,
# with a window manager too when TARVIX_TEST_WM=1.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tarvix-test.XXXXXX") || exit 1
xvfb=
wm=
trap '[ -z "$wm" ] || { kill "$wm"; wait "$wm"; }; [ -z "$xvfb" ] || { kill "$xvfb"; wait "$xvfb"; }; rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data" "$tmp/registry" "$tmp/config" "$tmp/share"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/share"
export TARVIX_COMMON_DATA="$tmp/data" TARVIX_REGISTRY_DIR="$tmp/registry" TARVIX_TEST_TMP="$tmp"
# Outputs worth looking at (screenshots) are kept beside the test programs.
export TARVIX_TEST_OUTPUT="${TARVIX_TEST_OUTPUT:-$(dirname "$1")/output}"
mkdir -p "$TARVIX_TEST_OUTPUT"

# Each window test starts on a fresh server (pointer in the middle, no state
# left by an earlier test) that never resets: an X server resets when its last
# client leaves and drops the connections being made at that moment, so a
# program a test starts could not open the display right after xdotool or a
# screenshot had left. The server picks a free display number itself and
# writes it when it accepts connections (-displayfd); it dies with this script.
if [ "${TARVIX_TEST_DISPLAY:-}" = 1 ]; then
  cookie=$(mcookie) || exit 1
  export XAUTHORITY="$tmp/Xauthority"
  xauth -q -f "$XAUTHORITY" add :0 . "$cookie" || exit 1
  mkfifo "$tmp/displayfd" || exit 1
  setpriv --pdeathsig KILL Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset \
    -auth "$XAUTHORITY" 3>"$tmp/displayfd" 2>"$tmp/Xvfb.log" &
  xvfb=$!
  read -r number <"$tmp/displayfd"
  if [ -z "$number" ]; then
    echo "run-test.sh: the virtual display did not start:" >&2
    cat "$tmp/Xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$number"
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" || exit 1
  # TARVIX_TEST_WM=1 (tests of what the window manager does with the
  # program's windows): a small window manager on that display, ready once it
  # names itself on the root window; it dies with this script.
  if [ "${TARVIX_TEST_WM:-}" = 1 ]; then
    setpriv --pdeathsig KILL openbox --sm-disable >"$tmp/wm.log" 2>&1 &
    wm=$!
    tries=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
      tries=$((tries + 1))
      if [ "$tries" -gt 200 ] || ! kill -0 "$wm" 2>/dev/null; then
        echo "run-test.sh: the window manager did not start:" >&2
        cat "$tmp/wm.log" >&2
        exit 1
      fi
      sleep 0.05
    done
  fi
fi
"$@"
