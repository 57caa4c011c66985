#!/usr/bin/env bash
# Checks the folders' includes against their layers (docs/architecture.md):
# each folder's code (its tests/ aside) includes only from itself, the folders
# below it and, among the view's subsystems, the headers another one really
# uses; no subsystem includes view/ or app/, and view/ never includes app/.
# Prints every include that breaks the rule and exits 1 when there is one.
#   scripts/check-layers.sh [source root]   (default: the repository)
#   scripts/check-layers.sh --self-test     (the rule catches a planted include)
set -euo pipefail

# What every layer-4 folder may include from below it.
BELOW_PROGRAM="platform/ core/ engine/include/ pagehost/PageEventSink.h pagehost/PagehostIds.h webapi/ soap/ controls/"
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
  # The subsystems: themselves, the layers below and the other subsystems'
  # headers they really use; never view/ or app/.
  "infopanel: $BELOW_PROGRAM infopanel/"
  "mapview: $BELOW_PROGRAM mapview/ infopanel/HTMLControlTarvix.h"
  "community: $BELOW_PROGRAM community/ infopanel/HTMLControlTarvix.h"
  "updates: $BELOW_PROGRAM updates/ infopanel/HTMLControlTarvix.h infopanel/TemplateStore.h"
  # The view, the composition root of the subsystems; never app/.
  "view: $BELOW_PROGRAM view/ infopanel/ mapview/ community/ updates/"
  "recharger: platform/ core/ updates/ recharger/"
)

check() {
  local root=$1 bad=0 rule dir allowed file inc ok prefix
  for rule in "${RULES[@]}"; do
    dir=${rule%%:*}
    allowed=${rule#*: }
    [ -d "$root/$dir" ] || continue
    while IFS=: read -r file inc; do
      inc=${inc#*\"}
      inc=${inc%%\"*}
      ok=0
      for prefix in $allowed; do
        case $inc in "$prefix"*) ok=1 ;; esac
      done
      # A folder's own headers without a folder name (generated or local).
      case $inc in */*) ;; *) ok=1 ;; esac
      if [ $ok = 0 ]; then
        echo "${file#"$root"/}: includes \"$inc\", which $dir/ must not" >&2
        bad=1
      fi
    done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.h' --include='*.cpp' \
               --include='*.c' --exclude-dir=tests "$root/$dir" | sed -E 's/^([^:]*):.*(#[[:space:]]*include[[:space:]]*"[^"]*").*/\1:\2/')
  done
  return $bad
}

if [ "${1:-}" = "--self-test" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/view/tests" "$tmp/app" "$tmp/community" "$tmp/engine"
  printf '#include "view/ChildView.h"\n#include "app/tests/JourneyKit.h"\n' >"$tmp/view/tests/t.cpp"
  printf '#include "app/MainFrame.h"\n#include "view/ChildView.h"\n' >"$tmp/app/MainFrameUpdates.cpp"
  printf '#include "community/CommunityHost.h"\n#include "infopanel/HTMLControlTarvix.h"\n' >"$tmp/community/c.h"
  printf '#include "platform/gl/context.h"\n#include "cLog.h"\n' >"$tmp/engine/e.cpp"
  check "$tmp" || { echo "self-test: a tree that keeps its layers was refused" >&2; exit 1; }
  for planted in 'view/ChildView.cpp:app/MainFrame.h' 'updates/UpdateSelectDlg.cpp:app/MainFrame.h' \
    'updates/MainFrameUpdates.cpp:app/MainFrame.h' 'community/OtzyvyDlg.cpp:view/ChildView.h' \
    'infopanel/PagehostEventSink.cpp:view/ChildView.h' 'mapview/ChildViewHints.cpp:view/ChildView.h' \
    'mapview/m.cpp:community/CommunityUi.h' 'infopanel/i.cpp:updates/UpdatesHost.h' \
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
