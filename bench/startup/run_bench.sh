#!/usr/bin/env bash
# Start-up of VELKORV3 on collections of 100, 1,000 and 10,239 vehicles against two bare Qt
# windows (an empty QMainWindow and one with a text box), each from its start to its first paint
# (the program's: its first record and its splash both painted), offscreen warm and cold, and
# under Xvfb on the largest collection.
# Usage: bench/startup/run_bench.sh BUILD_DIR [ROUNDS [SIZES]]   (BUILD_DIR: a Release build of the tree)
# Exit status 0 every goal met, 1 when a run did not show the first vehicle of the standard order
# (a result check failed), 3 when a goal was missed.
set -euo pipefail
source "$(dirname "$0")/../cli.sh"
usage="$0 BUILD_DIR [ROUNDS [SIZES]]"
bench_arguments "$usage" 3 $#
# prog/VELKORV3: the program built, which lays out the whole program folder (help, bitmaps, templates).
bench_build_dir "$usage" "${1:-}" bench/startup/velkor_bench_startup bench/startup/velkor_bench_bare_window \
  bench/startup_db/velkor_bench_make_db prog/ prog/VELKORV3 'bench/recordform/*velkor_bench_german*.so'
german=$bench_found
build=$1
rounds=${2-11}
sizes=${3-100 1000 10239}
bench_number "$usage" ROUNDS "$rounds" 1
bench_numbers "$usage" SIZES "$sizes" 1 10239
bench_needs sqlite3

work=$(mktemp -d)
xpids=()
cleanup() {
  for p in "${xpids[@]}"; do kill "$p" 2>/dev/null || true; done
  [[ -n ${runtime_made:-} ]] && rm -rf "$XDG_RUNTIME_DIR"
  rm -rf "$work"
}
trap cleanup EXIT
# A desktop session gives its programs a private runtime folder in memory (XDG_RUNTIME_DIR, where
# the program puts the socket for the sibling program's requests); without one Qt falls back to a
# folder on disk and warns. All three windows run with the same.
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
  XDG_RUNTIME_DIR="$work/runtime"
  [[ -d /dev/shm && -w /dev/shm ]] && XDG_RUNTIME_DIR=$(mktemp -d -p /dev/shm velkor-runtime.XXXXXX)
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
  runtime_made=1
fi
prog="$work/prog"
source "$(dirname "$0")/../startup_db/prog_folder.sh"

velkor="$build/bench/startup/velkor_bench_startup"
bare="$build/bench/startup/velkor_bench_bare_window"

# One run: microseconds from just before the start to the first paint, then the program's line.
# A run that ends without painting (each ends itself after a minute at most) ends the script.
# EPOCHREALTIME has the locale's decimal point (a comma under de_DE): every non-digit goes.
exec 3>&1
run() {
  local t0 out paint status=0
  t0=${EPOCHREALTIME//[![:digit:]]/}
  out=$("$@" 2>"$work/stderr") || status=$?
  local t1=${EPOCHREALTIME//[![:digit:]]/}
  paint=$(sed -n 's/.*paint_at_ns=\([0-9]*\).*/\1/p' <<<"$out")
  if [[ -z $paint ]]; then
    tail -n 5 "$work/stderr" >&2
    echo "$(basename "$1") $2 ended with status $status without a first paint" >&2
    # The program's own verdict when it could not run there (a program folder without its files).
    if [[ $(tail -n 1 <<<"$out") == "the run could not be made" ]]; then
      echo "the run could not be made" >&3
    else
      echo "a result check FAILED" >&3
    fi
    exit 1
  fi
  echo "start_to_paint_us=$(( ${paint:-0} / 1000 - t0 )) whole_us=$(( t1 - t0 )) $out"
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

# The vehicle the program must show first, read from the database with the sqlite3 shell: the
# first of the standard order (vehicles of a collection first, by collection in the German order,
# then by address; those without a collection last, by address). A shell that gives no answer
# within 30 s, or none at all, and the run cannot be made.
first_vehicle() {
  local v
  v=$(timeout -k 5 30 sqlite3 -batch -cmd ".load '$german' sqlite3_extension_init" "$prog/DB/VELKORV3.MDB" \
    "SELECT DC_ADR FROM LOCO_DAT ORDER BY (DC_COLL IS NULL), DC_COLL COLLATE GERMAN, DC_ADR LIMIT 1;") || {
    local rc=$?
    ((rc == 124 || rc == 137)) && bench_cannot "the sqlite3 shell gave no first vehicle within 30 s"
    bench_cannot "the sqlite3 shell ended with status $rc without a first vehicle"
  }
  [[ $v =~ ^[0-9]+$ ]] || bench_cannot "the sqlite3 shell gave no first vehicle: '$v'"
  echo "$v"
}

# Every run of the program showed that vehicle: the script ends with exit status 1 otherwise.
shown() {
  local bad
  bad=$(grep -c -v "record=$expected_record\b" "$1" || true)
  if [[ -z $expected_record || $bad -gt 0 || ! -s $1 ]]; then
    echo "the program did not show vehicle ${expected_record:-?} (the first of the standard order) in" \
      "$bad of its runs: $(grep -o 'record=[^ ]*' "$1" | sort | uniq -c | tr '\n' ' ')" >&2
    echo "a result check FAILED"
    exit 1
  fi
}

# min / median / max of the numbers on stdin. The numbers here have "." as the decimal point; sort,
# awk and printf read and write them so only under LC_ALL=C (under de_DE they take 1.5 for 1 and
# write 1,5), which the script sets on each of them; the programs measured keep the user's locale.
stats() { LC_ALL=C sort -g | LC_ALL=C awk '{a[NR]=$1} END {m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2; printf "%.1f / %.1f / %.1f", a[1], m, a[NR]}'; }
median() { LC_ALL=C sort -g | LC_ALL=C awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }

# Rounds of the three, in turn (the order turns each round), on the platform in QT_QPA_PLATFORM.
measure() {
  local label=$1 dir="$work/$1"
  mkdir -p "$dir"
  run "$bare" empty >/dev/null
  run "$bare" textbox >/dev/null
  run "$velkor" "$prog" >/dev/null
  : >"$dir/empty"; : >"$dir/textbox"; : >"$dir/velkor"
  for ((i = 0; i < rounds; i++)); do
    for k in 0 1 2; do
      case $(( (i + k) % 3 )) in
        0) run "$bare" empty >>"$dir/empty" ;;
        1) run "$bare" textbox >>"$dir/textbox" ;;
        2) run "$velkor" "$prog" >>"$dir/velkor" ;;
      esac
    done
  done
  shown "$dir/velkor"
  echo "$label ($rounds rounds, load average $(load); ms and kB as min / median / max)"
  printf '  %-8s %-26s %-26s %-26s %s\n' "" "start to first paint" "from main() to paint" "whole process" "peak resident kB"
  for who in empty textbox velkor; do
    printf '  %-8s %-26s %-26s %-26s %s\n' "$who" \
      "$(field start_to_paint_us <"$dir/$who" | LC_ALL=C awk '{print $1 / 1000}' | stats)" \
      "$(field first_paint_ms <"$dir/$who" | stats)" \
      "$(field whole_us <"$dir/$who" | LC_ALL=C awk '{print $1 / 1000}' | stats)" \
      "$(field max_rss_kb <"$dir/$who" | stats)"
  done
  # Ratios round by round (the runs of one round ran side by side).
  local r
  for base in empty textbox; do
    r=$(paste <(field start_to_paint_us <"$dir/velkor") <(field start_to_paint_us <"$dir/$base") | LC_ALL=C awk '{print $1 / $2}')
    local med
    med=$(median <<<"$r")
    printf '  ratio velkor / %-8s start to first paint %s' "$base" "$(stats <<<"$r")"
    if [[ $base == empty ]]; then
      echo "   (goal: median <= 2, judged at the end)"
      echo "${label// /_} $med" >>"$work/goals"
    else
      echo "   (for information)"
    fi
  done
}

# Cold: the whole page cache dropped (sync, then 3 into /proc/sys/vm/drop_caches, where this user
# may) before each pair of the program and the empty window, which first turning from pair to
# pair: libraries, fonts, the program and its database all come from the disk again. Where the
# drop is not permitted only the database file's pages are dropped (posix_fadvise DONTNEED, what
# dd's nocache flag asks for), and the report says so.
drop_all() { sync && { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; }
if drop_all; then cold_how="the whole page cache dropped"; else cold_how="only the database file dropped from the page cache (no permission for a full drop)"; fi
measure_cold() {
  local label=$1 dir="$work/$1" db="$prog/DB/VELKORV3.MDB"
  mkdir -p "$dir"
  : >"$dir/empty"; : >"$dir/velkor"
  for ((i = 0; i < rounds; i++)); do
    if ((i % 2 == 0)); then
      drop_all || dd if="$db" iflag=nocache count=0 status=none
      run "$velkor" "$prog" >>"$dir/velkor"
      drop_all || dd if="$db" iflag=nocache count=0 status=none
      run "$bare" empty >>"$dir/empty"
    else
      drop_all || dd if="$db" iflag=nocache count=0 status=none
      run "$bare" empty >>"$dir/empty"
      drop_all || dd if="$db" iflag=nocache count=0 status=none
      run "$velkor" "$prog" >>"$dir/velkor"
    fi
  done
  shown "$dir/velkor"
  echo "$label ($rounds pairs, $cold_how before each run, load average $(load); ms as min / median / max)"
  for who in empty velkor; do
    printf '  %-8s start to first paint %s\n' "$who" "$(field start_to_paint_us <"$dir/$who" | LC_ALL=C awk '{print $1 / 1000}' | stats)"
  done
  local r med
  r=$(paste <(field start_to_paint_us <"$dir/velkor") <(field start_to_paint_us <"$dir/empty") | LC_ALL=C awk '{print $1 / $2}')
  med=$(median <<<"$r")
  printf '  ratio velkor / empty    start to first paint %s' "$(stats <<<"$r")"
  echo "   (goal: median <= 2, judged at the end)"
  echo "${label// /_} $med" >>"$work/goals"
}

echo "load average at the start: $(load)"
for size in $sizes; do
  rm -rf "$prog"
  bench_prog_folder "$build" "$prog" "$size" >"$work/db.txt"
  expected_record=$(first_vehicle) || exit 1
  echo
  echo "database: $(cat "$work/db.txt")"
  QT_QPA_PLATFORM=offscreen measure "offscreen, $size vehicles"
  echo
  QT_QPA_PLATFORM=offscreen measure_cold "offscreen cold, $size vehicles"
done

# Under Xvfb with a window manager (openbox when there is one), on a display of our own.
if command -v Xvfb >/dev/null; then
  for n in $(shuf -i 40-99 -n 20); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xpids+=($!)
    sleep 1
    if kill -0 "${xpids[-1]}" 2>/dev/null; then display=":$n"; break; fi
  done
  if [[ -n ${display:-} ]]; then
    wm="none"
    if command -v openbox >/dev/null; then
      DISPLAY=$display openbox >/dev/null 2>&1 &
      xpids+=($!)
      wm="openbox"
      sleep 1
    fi
    echo
    DISPLAY=$display QT_QPA_PLATFORM=xcb measure "xvfb+$wm, $size vehicles"
  fi
fi

# Where the time goes: instructions of one start-up of each (callgrind), by phase.
if command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null; then
  echo
  echo "where the time goes (callgrind, offscreen, one start-up each; instructions, inclusive):"
  export QT_QPA_PLATFORM=offscreen VELKOR_BENCH_PAINT_LIMIT_S=1800
  timeout -k 5 1900 valgrind --tool=callgrind --callgrind-out-file="$work/cg.empty" "$bare" empty >/dev/null 2>&1 || true
  timeout -k 5 1900 valgrind --tool=callgrind --callgrind-out-file="$work/cg.velkor" "$velkor" "$prog" >/dev/null 2>&1 || true
  for who in empty velkor; do
    timeout -k 5 300 callgrind_annotate --inclusive=yes --threshold=100 "$work/cg.$who" 2>/dev/null >"$work/cg.$who.txt" || true
  done
  phase() {  # phase FILE PATTERN -> instructions of the first line matching
    local v
    v=$(grep -E "$2" "$1" | head -1 | LC_ALL=C awk '{gsub(",", "", $1); print $1}')
    echo "${v:-0}"
  }
  total_e=$(phase "$work/cg.empty.txt" "PROGRAM TOTALS")
  total_v=$(phase "$work/cg.velkor.txt" "PROGRAM TOTALS")
  printf '  %-76s %12s %12s\n' "" "empty" "velkor"
  while IFS='|' read -r label pattern; do
    e=$(phase "$work/cg.empty.txt" "$pattern")
    v=$(phase "$work/cg.velkor.txt" "$pattern")
    LC_ALL=C printf '  %-76s %11.1fM %11.1fM  (%4.1f%% of the program)\n' "$label" \
      "$(LC_ALL=C awk -v x="$e" 'BEGIN {print x / 1e6}')" "$(LC_ALL=C awk -v x="$v" 'BEGIN {print x / 1e6}')" \
      "$(LC_ALL=C awk -v x="$v" -v t="$total_v" 'BEGIN {print 100 * x / t}')"
  done <<'EOF'
whole process|PROGRAM TOTALS
loading and linking the libraries (before main)|:_dl_start \[
QApplication|QApplication::QApplication\(int
  beside what follows it, on a thread: the splash's picture|drawSplashPicture
  beside it, on a thread: the font configuration|\?\?\?:FcInit \[
the font database (fontconfig; any window with text)|QFontconfigDatabase::populateFontDatabase
main window: its controls (setupUi)|Ui_main_win::setupUi
  beside them, on a thread: what the database file is|velkor::examineDatabase\(
  and the data controls' connection and record sets|dao::openAhead\(
    of which the form's first vehicle and the count (the order: first move)|dao::Recordset::Impl::deferKeys
start-up steps (Form_Load)|main_win::Form_Load
  binding the data controls to what was opened (InitDB)|velkor::InitDB\(\)
  orders read in full (record sets of other sources)|dao::Recordset::Impl::readKeys
  splash window (before the database is bound)|showSplash
  the collection list and the combos of the first vehicle|main_win::afterDatabaseBound
event loop up to the first paint (layout, paint)|QApplication::exec
EOF
fi

echo
echo "load average at the end: $(load)"
LC_ALL=C awk '{printf "%s: %s; ", $1, ($2 <= 2.0) ? "met" : "MISSED"} END {print ""}' "$work/goals" | sed 's/^/start-up goal (median ratio to an empty QMainWindow <= 2): /'
if LC_ALL=C awk '$2 > 2.0 {missed = 1} END {exit !missed}' "$work/goals"; then
  echo "a goal was MISSED"
  exit 3
fi
echo "every goal met"
