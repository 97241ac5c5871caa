#!/usr/bin/env bash
# The record form and the table view against like baselines on collections of 100, 1,000 and
# 10,239 vehicles (see README.md).
# Usage: bench/recordform/run_bench.sh BUILD_DIR [ROUNDS [MOVES [SIZES]]]   (BUILD_DIR: a Release build)
# Exit status: the worst of the runs (1 a check failed, 3 a goal missed).
set -uo pipefail
source "$(dirname "$0")/../cli.sh"
usage="$0 BUILD_DIR [ROUNDS [MOVES [SIZES]]]"
bench_arguments "$usage" 4 $#
# prog/VELKORV3: the program built, which lays out the whole program folder (help, bitmaps, templates).
bench_build_dir "$usage" "${1:-}" bench/recordform/velkor_bench_recordform bench/startup_db/velkor_bench_make_db \
  prog/ prog/VELKORV3
build=$1
rounds=${2-9}
moves=${3-2000}
sizes=${4-100 1000 10239}
bench_number "$usage" ROUNDS "$rounds" 1
bench_number "$usage" MOVES "$moves" 1
bench_numbers "$usage" SIZES "$sizes" 1 10239
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prog="$work/prog"
source "$(dirname "$0")/../startup_db/prog_folder.sh"
out="$work/out"
for size in $sizes; do
  rm -rf "$prog"
  bench_prog_folder "$build" "$prog" "$size"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$build/bench/recordform/velkor_bench_recordform" "$prog" "$rounds" "$moves" | tee "$out"
  rc=${PIPESTATUS[0]}
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  bench_worst "$rc" "$(tail -n 1 "$out")"
done
bench_end
