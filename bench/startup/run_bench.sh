#!/usr/bin/env bash
# Start-up of VELKORV3 with 10,000 vehicles against a bare Qt window, side by side.
# Usage: bench/startup/run_bench.sh BUILD_DIR [ROUNDS]   (BUILD_DIR: a Release build of the tree)
set -euo pipefail
build=${1:?build directory}
rounds=${2:-10}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prog="$work/prog"
source "$(dirname "$0")/../startup_db/prog_folder.sh"
bench_prog_folder "$build" "$prog" >/dev/null

velkor="$build/bench/startup/velkor_bench_startup"
bare="$build/bench/startup/velkor_bench_bare_window"

# One run: whole-process wall time (ms), start-to-first-paint time (ms) and the program's own line.
run() {
  local t0 t1 out paint
  t0=$(date +%s%N)
  out=$("$@")
  t1=$(date +%s%N)
  paint=$(sed -n 's/.*paint_at_ns=\([0-9]*\).*/\1/p' <<<"$out")
  echo "$(( (t1 - t0) / 1000000 )) start_to_paint_ms=$(( (${paint:-$t0} - t0) / 1000000 )) $out"
}

# Warm-up (file cache, font cache), then alternating rounds.
run "$bare" >/dev/null
run "$velkor" "$prog" >/dev/null
: >"$work/bare" ; : >"$work/velkor"
for ((i = 0; i < rounds; i++)); do
  run "$bare" >>"$work/bare"
  run "$velkor" "$prog" >>"$work/velkor"
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }

for who in bare velkor; do
  wall=$(awk '{print $1}' "$work/$who" | median)
  paint=$(field start_to_paint_ms <"$work/$who" | median)
  inproc=$(field first_paint_ms <"$work/$who" | median)
  rss=$(field max_rss_kb <"$work/$who" | median)
  printf '%-7s start to first paint %6s ms (from main() %6s ms)   whole process %6s ms   peak resident %7s kB\n' \
    "$who" "$paint" "$inproc" "$wall" "$rss"
  eval "${who}_wall=$wall ${who}_paint=$paint"
done
grep -q "record=" "$work/velkor" || { echo "the program did not show a record" >&2; exit 1; }
awk -v a="$velkor_wall" -v b="$bare_wall" -v c="$velkor_paint" -v d="$bare_paint" \
  'BEGIN {printf "ratio   start to first paint %.2f   whole process %.2f   (medians of %d rounds)\n", c / d, a / b, '"$rounds"'}'
