#!/usr/bin/env bash
# The station benchmark on two processors and on one (taskset), see README.md.
# Usage: bench/station/run_bench.sh BUILD_DIR [READS [TWO_CPUS [ONE_CPU]]]
#   BUILD_DIR: a Release build of the tree with the tests (the simulators) built.
set -uo pipefail
source "$(dirname "$0")/../cli.sh"
usage="$0 BUILD_DIR [READS [TWO_CPUS [ONE_CPU]]]"
bench_arguments "$usage" 4 $#
bench_build_dir "$usage" "${1:-}" bench/station/velkor_bench_station tests/sim/velkor_simstation
build=$1
reads=${2-300}
bench_number "$usage" READS "$reads" 1
two=${3-$(bench_last_cpus 2)}
one=${4-$(bench_last_cpus 1)}
bench_cpus "$usage" TWO_CPUS "$two" 2
bench_cpus "$usage" ONE_CPU "$one" 1
bench_needs taskset
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
bench="$build/bench/station/velkor_bench_station"
sim="$build/tests/sim/velkor_simstation"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for cpus in "$two" "$one"; do
  if [[ $cpus == "$two" ]]; then echo "== two processors ($cpus)"; else echo "== one processor ($cpus)"; fi
  taskset -c "$cpus" "$bench" "$sim" "$reads" | tee "$out"
  bench_worst "${PIPESTATUS[0]}" "$(tail -n 1 "$out")"
done
bench_end
