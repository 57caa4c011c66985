#!/bin/sh
# Makes the demo city and sorts its files into seed folders by decoder:
#   make-corpus.sh <tarvix-democity> <out>  ->  <out>/map, road, transport, tga
set -eu
democity=$1
out=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tarvix-corpus.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$democity" --out "$tmp" >/dev/null
rm -rf "$out"
mkdir -p "$out/map" "$out/road" "$out/transport" "$out/tga"
find "$tmp" -name '*.map' -exec cp {} "$out/map/" \;
find "$tmp" -name '*.ywg' -exec cp {} "$out/road/" \;
find "$tmp" -name '*.ywf' -exec cp {} "$out/transport/" \;
# A few buttons are enough: they share one writer.
find "$tmp" -name '*.tga' | sort | head -n 8 | while read -r f; do cp "$f" "$out/tga/"; done
for d in map road transport tga; do
  [ -n "$(ls -A "$out/$d")" ] || { echo "make-corpus: no $d files from the demo city" >&2; exit 1; }
done
echo "make-corpus: $(find "$out" -type f | wc -l) files in $out"
