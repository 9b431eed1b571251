#!/bin/sh
# Runs one fuzz target for a bounded time from a copy of its seed corpus.
# Usage: run_fuzz_target.sh TARGET CORPUS_DIR SECONDS ARTIFACT_DIR/
# A crashing input is kept in ARTIFACT_DIR; the copied corpus is removed.
set -eu
target=$1 corpus=$2 seconds=$3 artifacts=$4
dict=$(dirname "$0")/$(basename "$corpus").dict
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cp "$corpus"/* "$work"/
mkdir -p "$artifacts"
set -- -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts"
[ -f "$dict" ] && set -- "$@" -dict="$dict"
"$target" "$@" "$work"
