#!/usr/bin/env bash
# The station benchmark on two processors and on one (taskset), see README.md.
# Usage: bench/station/run_bench.sh BUILD_DIR [READS [TWO_CPUS [ONE_CPU]]]
#   BUILD_DIR: a Release build of the tree with the tests (the simulators) built.
set -uo pipefail
source "$(dirname "$0")/../cli.sh"
usage="$0 BUILD_DIR [READS [TWO_CPUS [ONE_CPU]]]"
bench_build_dir "$usage" "${1:-}" bench/station/velkor_bench_station tests/sim/velkor_simstation
build=$1
reads=${2:-300}
bench_number "$usage" READS "$reads" 1
n=$(nproc)
two=${3:-$((n - 2)),$((n - 1))}
one=${4:-$((n - 1))}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
bench="$build/bench/station/velkor_bench_station"
sim="$build/tests/sim/velkor_simstation"
echo "== two processors ($two)"
status=0
taskset -c "$two" "$bench" "$sim" "$reads" || status=$?
echo "== one processor ($one)"
taskset -c "$one" "$bench" "$sim" "$reads" || { rc=$?; ((status == 1)) || status=$rc; }
exit $status
