# Sourced by the benchmark scripts: bench_build_dir USAGE BUILD_DIR PATH... ends the script with
# the usage line and exit status 2 (a wrong command line, bench/README.md) unless BUILD_DIR is a
# build folder holding everything named (paths inside it): a program, a folder when the path ends
# in /, a library when it holds a * (the first file it matches; bench_found holds the last found).
bench_build_dir() {
  local usage=$1 build=$2
  shift 2
  if [[ -z ${build// /} ]]; then
    echo "no build folder given" >&2
    echo "usage: $usage" >&2
    exit 2
  fi
  local p missing
  for p in "$@"; do
    missing=
    if [[ $p == */ ]]; then
      [[ -d $build/$p ]] || missing=$p
    elif [[ $p == *'*'* ]]; then
      bench_found=$(compgen -G "$build/$p" | head -n 1) || true
      [[ -n $bench_found && -f $bench_found ]] || missing=$p
    else
      [[ -f $build/$p && -x $build/$p ]] || missing=$p
    fi
    if [[ -n $missing ]]; then
      echo "$build is not a build folder with the benchmarks built: $build/$missing is missing" >&2
      echo "usage: $usage" >&2
      exit 2
    fi
  done
}

# bench_cannot REASON: something the run needs is missing or failed (a simulator, shell or file):
# the reason on stderr, the last line saying so, exit status 1 (bench/README.md).
# The verdict goes to the script's own standard output, also from a step whose output is kept apart.
exec 9>&1
bench_cannot() {
  echo "$1" >&2
  echo "the run could not be made" >&9
  exit 1
}

# bench_needs COMMAND...: each must be there, or the run cannot be made.
bench_needs() {
  local c
  for c in "$@"; do
    command -v "$c" >/dev/null 2>&1 || bench_cannot "$c is not installed: the run needs it"
  done
}

# bench_number USAGE NAME VALUE LEAST [MOST]: the same for an argument that must be a whole number
# of at least LEAST and at most MOST (default 999999999: more digits would wrap in the shell's
# arithmetic). Digits are [[:digit:]], 0 to 9 alone: under de_DE.UTF-8 the range [0-9] also takes
# others (², ５), which the shell's arithmetic refuses.
bench_number() {
  local usage=$1 name=$2 value=$3 least=$4 most=${5:-999999999}
  if [[ ! $value =~ ^0*[[:digit:]]{1,9}$ ]] || ((10#$value < least || 10#$value > most)); then
    echo "$name wants a whole number of at least $least and at most $most, not '$value'" >&2
    echo "usage: $usage" >&2
    exit 2
  fi
}

# bench_numbers USAGE NAME VALUE LEAST [MOST]: the same for a list of such numbers separated by
# blanks (SIZES); a blank or empty list is wrong too.
bench_numbers() {
  local usage=$1 name=$2 value=$3 least=$4 most=${5:-999999999} v
  if [[ -z ${value//[[:space:]]/} ]]; then
    echo "$name wants one whole number of at least $least or more, separated by blanks, not '$value'" >&2
    echo "usage: $usage" >&2
    exit 2
  fi
  for v in $value; do bench_number "$usage" "$name" "$v" "$least" "$most"; done
}

# bench_arguments USAGE MOST COUNT: the same for more than MOST arguments.
bench_arguments() {
  if (($3 > $2)); then
    echo "too many arguments" >&2
    echo "usage: $1" >&2
    exit 2
  fi
}

# The processors this process may run on, one a line (its affinity list, as 0-3,6,7, expanded).
bench_allowed_cpus() {
  local list part
  list=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
  for part in ${list//,/ }; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}

# The last COUNT of them, as a list like 6,7 (the default processors of a script).
bench_last_cpus() { bench_allowed_cpus | tail -n "$1" | paste -sd, -; }

# bench_cpus USAGE NAME VALUE COUNT: VALUE must name COUNT different processors (a list like 6,7),
# every one of them among those this process may run on.
bench_cpus() {
  local usage=$1 name=$2 value=$3 count=$4 c bad= seen=" " different=0
  # Counted as numbers: 06,6 names one processor (no more than four digits, which could wrap).
  if [[ $value =~ ^0*[[:digit:]]{1,4}(,0*[[:digit:]]{1,4})*$ ]]; then
    for c in ${value//,/ }; do
      c=$((10#$c))
      [[ $seen == *" $c "* ]] || { seen+="$c "; different=$((different + 1)); }
    done
  fi
  if ((different != count)); then
    bad="not '$value'"
  else
    local allowed
    allowed=" $(bench_allowed_cpus | tr '\n' ' ')"
    local refused=
    for c in $seen; do
      [[ $allowed == *" $c "* ]] || refused+="${refused:+,}$c"
    done
    [[ -z $refused ]] || bad="$refused not among them ($(bench_allowed_cpus | paste -sd, -))"
  fi
  if [[ -n $bad ]]; then
    local what="$count different processors (as 6,7)"
    ((count == 1)) && what="one processor (as 7)"
    echo "$name wants $what that this process may use, $bad" >&2
    echo "usage: $usage" >&2
    exit 2
  fi
}

# A script that runs a benchmark several times reports the worst run: bench_worst STATUS LAST_LINE
# after each run keeps the exit status and last line that count (1 before 3 before 0), and
# bench_end prints that line last and exits with that status; with no run at all the run could
# not be made.
bench_status=0
bench_last="every goal met"
bench_runs=0
bench_worst() {
  local rc=$1 line=$2
  bench_runs=$((bench_runs + 1))
  # A run that died (a signal, or no verdict as its last line) counts as a failed one.
  ((rc == 0 || rc == 3)) || rc=1
  if ((rc == 1)) && [[ $line != "a result check FAILED" && $line != "the run could not be made" ]]; then
    line="a result check FAILED"
  fi
  if ((rc == 1 || (rc != 0 && bench_status != 1))); then
    bench_status=$rc
    bench_last=$line
  fi
}
bench_end() {
  ((bench_runs > 0)) || bench_cannot "no benchmark was run"
  echo "$bench_last"
  exit "$bench_status"
}
