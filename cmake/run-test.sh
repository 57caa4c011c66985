#!/bin/sh
# Runs one test program inside a fresh home, data and registry folder.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tarvix-test.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data" "$tmp/registry" "$tmp/config" "$tmp/share"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/share"
export TARVIX_COMMON_DATA="$tmp/data" TARVIX_REGISTRY_DIR="$tmp/registry" TARVIX_TEST_TMP="$tmp"
# Outputs worth looking at (screenshots) are kept beside the test programs.
export TARVIX_TEST_OUTPUT="${TARVIX_TEST_OUTPUT:-$(dirname "$1")/output}"
mkdir -p "$TARVIX_TEST_OUTPUT"
"$@"
