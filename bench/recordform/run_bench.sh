#!/usr/bin/env bash
# The record form and the table view on 10,239 vehicles against like baselines (see README.md).
# Usage: bench/recordform/run_bench.sh BUILD_DIR [ROUNDS [MOVES]]   (BUILD_DIR: a Release build)
set -euo pipefail
build=${1:?build directory}
rounds=${2:-9}
moves=${3:-2000}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prog="$work/prog"
source "$(dirname "$0")/../startup_db/prog_folder.sh"
bench_prog_folder "$build" "$prog"
echo "load average: $(uptime | sed 's/.*load average: //')"
"$build/bench/recordform/velkor_bench_recordform" "$prog" "$rounds" "$moves"
