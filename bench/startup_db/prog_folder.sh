# Sourced by the benchmark scripts: bench_prog_folder BUILD_DIR PROG_DIR [VEHICLES] lays out a
# program folder like the real one (bitmaps, help, template) at PROG_DIR, by default with the
# largest collection the address range allows: 10,239 vehicles, all five CV sets filled, a photo on
# every eighth. A step that fails ends the script: the run could not be made (bench_cannot).
bench_prog_folder() {
  local build=$1 prog=$2 vehicles=${3:-10239}
  mkdir -p "$prog/DB" || bench_cannot "cannot make the program folder $prog"
  cp -r "$build/prog/." "$prog/" || bench_cannot "cannot copy the program's files from $build/prog"
  rm -f "$prog/VELKORV3" "$prog/VELKOR.INI"
  timeout -k 5 600 "$build/bench/startup_db/velkor_bench_make_db" "$prog/DB/VELKORV3.MDB" "$vehicles" --full --pictures ||
    bench_cannot "the database of $vehicles vehicles could not be written (velkor_bench_make_db)"
}
