#!/usr/bin/env bash
# Checks the folders' includes against their layers (docs/architecture.md):
# each folder's code (its tests/ aside) includes only from the folders below
# it. Prints every include that breaks the rule and exits 1 when there is one.
#   scripts/check-layers.sh [source root]   (default: the repository)
#   scripts/check-layers.sh --self-test     (the rule catches a planted include)
set -euo pipefail

# folder: the include prefixes it may use (a prefix ends in "/" or names a file)
RULES=(
  "platform/base: platform/base/"
  "platform/com: platform/base/ platform/com/"
  "platform/gl: platform/base/ platform/gl/"
  "platform/dom: platform/base/ platform/com/ platform/dom/"
  "platform/ui: platform/base/ platform/ui/"
  "core: platform/ core/"
  "engine: platform/base/ platform/gl/ engine/"
  "pagehost: platform/ pagehost/"
  "webapi: platform/ webapi/ soap/"
  "controls: platform/ core/ controls/"
  "PROGRAM: platform/ core/ engine/include/ pagehost/PageEventSink.h pagehost/PagehostIds.h webapi/ soap/ controls/ view/ infopanel/ mapview/ community/ updates/"
  "recharger: platform/ core/ updates/ recharger/"
)
# The view and its subsystems: one layer under the program's shell (app/).
PROGRAM_FOLDERS="view infopanel mapview community updates"
# Frame members a subsystem defines for itself may include the frame.
FRAME_MEMBERS="updates/MainFrameUpdates.cpp:app/MainFrame.h infopanel/MainFramePrinting.cpp:app/MainFrame.h"

check() {
  local root=$1 bad=0 rule folder allowed dirs dir file inc ok prefix
  for rule in "${RULES[@]}"; do
    folder=${rule%%:*}
    allowed=${rule#*: }
    dirs=$folder
    [ "$folder" = PROGRAM ] && dirs=$PROGRAM_FOLDERS
    for dir in $dirs; do
      [ -d "$root/$dir" ] || continue
      while IFS=: read -r file inc; do
        inc=${inc#*\"}
        inc=${inc%%\"*}
        ok=0
        for prefix in $allowed; do
          case $inc in "$prefix"*) ok=1 ;; esac
        done
        case " $FRAME_MEMBERS " in *" ${file#"$root"/}:$inc "*) ok=1 ;; esac
        # A folder's own headers without a folder name (generated or local).
        case $inc in */*) ;; *) ok=1 ;; esac
        if [ $ok = 0 ]; then
          echo "${file#"$root"/}: includes \"$inc\", which $dir/ must not" >&2
          bad=1
        fi
      done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.h' --include='*.cpp' \
                 --include='*.c' --exclude-dir=tests "$root/$dir" | sed -E 's/^([^:]*):.*(#[[:space:]]*include[[:space:]]*"[^"]*").*/\1:\2/')
    done
  done
  return $bad
}

if [ "${1:-}" = "--self-test" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/view/tests" "$tmp/updates" "$tmp/engine"
  printf '#include "view/ChildView.h"\n#include "app/tests/JourneyKit.h"\n' >"$tmp/view/tests/t.cpp"
  printf '#include "app/MainFrame.h"\n' >"$tmp/updates/MainFrameUpdates.cpp"
  printf '#include "platform/gl/context.h"\n#include "cLog.h"\n' >"$tmp/engine/e.cpp"
  check "$tmp" || { echo "self-test: a tree that keeps its layers was refused" >&2; exit 1; }
  for planted in 'view/ChildView.cpp:app/MainFrame.h' 'updates/UpdateSelectDlg.cpp:app/MainFrame.h' \
    'engine/e2.cpp:platform/ui/wnd.h' 'core/c.cpp:view/ChildView.h' 'mapview/m.cpp:engine/cMap.h'; do
    mkdir -p "$tmp/$(dirname "${planted%%:*}")"
    printf '#include "%s"\n' "${planted#*:}" >"$tmp/${planted%%:*}"
    if check "$tmp" 2>/dev/null; then
      echo "self-test: ${planted%%:*} including ${planted#*:} was not caught" >&2
      exit 1
    fi
    rm "$tmp/${planted%%:*}"
  done
  echo "self-test: every planted include was caught"
  exit 0
fi

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
check "$root" && echo "includes keep their layers"
