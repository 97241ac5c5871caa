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
