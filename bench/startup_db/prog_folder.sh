# Sourced by the benchmark scripts: bench_prog_folder BUILD_DIR PROG_DIR [VEHICLES] lays out a
# program folder like the real one (bitmaps, help, template) at PROG_DIR, by default with the
# largest collection the address range allows: 10,239 vehicles, all five CV sets filled, a photo on
# every eighth.
bench_prog_folder() {
  local build=$1 prog=$2 vehicles=${3:-10239}
  mkdir -p "$prog/DB"
  cp -r "$build/prog/." "$prog/"
  rm -f "$prog/VELKORV3" "$prog/VELKOR.INI"
  "$build/bench/startup_db/velkor_bench_make_db" "$prog/DB/VELKORV3.MDB" "$vehicles" --full --pictures
}
