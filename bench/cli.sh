# Sourced by the benchmark scripts: bench_build_dir USAGE BUILD_DIR PROGRAM... ends the script with
# the usage line and exit status 2 (a wrong command line, bench/README.md) unless BUILD_DIR is a
# build folder holding every PROGRAM named (paths inside it).
bench_build_dir() {
  local usage=$1 build=$2
  shift 2
  if [[ -z $build ]]; then
    echo "usage: $usage" >&2
    exit 2
  fi
  local p
  for p in "$@"; do
    if [[ ! -x $build/$p ]]; then
      echo "$build is not a build folder with the benchmarks built: $build/$p is missing" >&2
      echo "usage: $usage" >&2
      exit 2
    fi
  done
}

# bench_number USAGE NAME VALUE LEAST: the same for an argument that must be a whole number of at
# least LEAST.
bench_number() {
  local usage=$1 name=$2 value=$3 least=$4
  if [[ ! $value =~ ^[0-9]+$ ]] || ((10#$value < least)); then
    echo "$name wants a whole number of at least $least, not '$value'" >&2
    echo "usage: $usage" >&2
    exit 2
  fi
}

# bench_arguments USAGE MOST COUNT: the same for more than MOST arguments.
bench_arguments() {
  if (($3 > $2)); then
    echo "too many arguments" >&2
    echo "usage: $1" >&2
    exit 2
  fi
}

# bench_cpus USAGE NAME VALUE COUNT: VALUE must name COUNT different processors (a list like 6,7)
# that this process may run on.
bench_cpus() {
  local usage=$1 name=$2 value=$3 count=$4
  if [[ ! $value =~ ^[0-9]+(,[0-9]+)*$ ]] || (($(tr ',' '\n' <<<"$value" | sort -u | wc -l) != count)) ||
    ! taskset -c "$value" true 2>/dev/null; then
    local what="$count different processors (as 6,7)"
    ((count == 1)) && what="one processor (as 7)"
    echo "$name wants $what that this process may use, not '$value'" >&2
    echo "usage: $usage" >&2
    exit 2
  fi
}

# A script that runs a benchmark several times reports the worst run: bench_worst STATUS LAST_LINE
# after each run keeps the exit status and last line that count (1 before 3 before 0), and
# bench_end prints that line last and exits with that status.
bench_status=0
bench_last="every goal met"
bench_worst() {
  local rc=$1 line=$2
  if ((rc == 1 || (rc != 0 && bench_status != 1))); then
    bench_status=$rc
    bench_last=$line
  fi
}
bench_end() {
  echo "$bench_last"
  exit "$bench_status"
}
