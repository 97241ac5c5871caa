#!/usr/bin/env bash
# The record form on 10,000 vehicles against the same SQL in the sqlite3 shell, side by side.
# Usage: bench/recordform/run_bench.sh BUILD_DIR [ROUNDS]   (BUILD_DIR: a Release build of the tree)
set -euo pipefail
build=${1:?build directory}
rounds=${2:-5}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prog="$work/prog"
source "$(dirname "$0")/../startup_db/prog_folder.sh"
bench_prog_folder "$build" "$prog"
"$build/bench/recordform/velkor_bench_recordform" "$prog" "$rounds"
