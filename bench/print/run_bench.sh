#!/usr/bin/env bash
# The CSV export and the list to PDF on 10,000 vehicles, side by side with the sqlite3 shell and a
# plain QPainter loop.
# Usage: bench/print/run_bench.sh BUILD_DIR [ROUNDS]   (BUILD_DIR: a Release build of the tree)
set -euo pipefail
source "$(dirname "$0")/../cli.sh"
usage="$0 BUILD_DIR [ROUNDS]"
bench_arguments "$usage" 2 $#
# prog/VELKORV3: the program built, which lays out the whole program folder (help, bitmaps, templates).
bench_build_dir "$usage" "${1:-}" bench/print/velkor_bench_print bench/startup_db/velkor_bench_make_db prog/ \
  prog/VELKORV3 'bench/recordform/*velkor_bench_german*.so'
build=$1
rounds=${2-7}
bench_number "$usage" ROUNDS "$rounds" 1
bench_needs sqlite3 pdftotext
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prog="$work/prog"
source "$(dirname "$0")/../startup_db/prog_folder.sh"
bench_prog_folder "$build" "$prog"
"$build/bench/print/velkor_bench_print" "$prog" "$rounds"
