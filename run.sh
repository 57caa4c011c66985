#!/usr/bin/env bash
# Installs the packages, builds, makes the demo city and starts Tarvix2 on the user's display.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh
bin=build/bin
if [ -x "$bin/tarvix-democity" ]; then
  "$bin/tarvix-democity" --out "$bin" >/dev/null
fi
if [ -x "$bin/Tarvix2" ]; then
  cd "$bin" && exec ./Tarvix2 "$@"
fi
echo "Tarvix2 cannot start yet: the main program is not built so far."
echo "Deliverables built in $bin:"
for d in Tarvix2 libEngineTarvix2.so libPagehost.so Tarvix2Recharger tarvix-democity; do
  if [ -e "$bin/$d" ]; then echo "  present: $d"; else echo "  missing: $d"; fi
done
