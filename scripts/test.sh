#!/usr/bin/env bash
# Sets up, builds (AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test,
# then builds the CAN library's threaded tests once more under ThreadSanitizer and the soak test
# once more optimized.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELKOR_SANITIZE=address >/dev/null
# Each folder includes and links only the folders below it, as the test build compiles and links them.
bash scripts/check_layers.sh build-test
cmake --build build-test -j "$jobs"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELKOR_SANITIZE=thread -DVELKOR_CANLIB_ONLY=ON >/dev/null
cmake --build build-tsan -j "$jobs"

# The soak once more in an optimized build without sanitizers: its timing differs, and freed memory
# is used again at once there.
cmake -S . -B build-opt -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-opt -j "$jobs" --target test_soak velkor_opencab velkor_simstation velkor_resources

echo "builds done after ${SECONDS} s"
export QT_QPA_PLATFORM=offscreen
status=0
# The optimized soak runs beside the test build's tests (it mostly waits); its report follows theirs.
opt_log=$(mktemp)
ctest --test-dir build-opt --output-on-failure -R '^test_soak$' --timeout 900 >"$opt_log" 2>&1 &
opt_soak=$!
# Even the window tests spend about two thirds of their time waiting (for timers, boxes, the
# simulated station): two of them per processor ("cpus"). A test that only waits for a station's
# timing takes one of six places per processor ("waits") beside them.
places=$((2 * jobs))
waits=$((6 * jobs))
resources=$(mktemp)
printf '{"version":{"major":1,"minor":0},"local":[{"cpus":[{"id":"0","slots":%d}],"waits":[{"id":"0","slots":%d}]}]}\n' \
  "$places" "$waits" >"$resources"
ctest --test-dir build-test --output-on-failure -j $((places + waits)) --resource-spec-file "$resources" --timeout 300 ||
  status=1
echo "tests of the test build done after ${SECONDS} s"
# After them: both builds' CAN tests use the fixed UDP ports.
ctest --test-dir build-tsan --output-on-failure -j $((places + waits)) --resource-spec-file "$resources" --timeout 300 ||
  status=1
rm -f "$resources"
wait "$opt_soak" || status=1
cat "$opt_log"
rm -f "$opt_log"

# The fuzz targets, built with clang when it is there, each run a short fixed number of times
# from its seeds and regressions (fuzz/README.md says how to run one for hours).
if command -v clang++ >/dev/null 2>&1; then
  launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELKOR_FUZZ=ON \
    -DVELKOR_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
  cmake --build build-fuzz -j "$jobs" --target velkor_fuzzers
  scratch=$(mktemp -d)
  while IFS='|' read -r program runs flags inputs; do
    [ -n "$program" ] || continue
    name=$(basename "$program")
    dirs=()
    for d in $inputs; do [ -d "$d" ] && dirs+=("$d"); done
    # Under the users' locale and under C, as every test (the target takes it from the environment).
    for locale in de_DE.UTF-8 C.UTF-8; do
      run="$scratch/$name.$locale"
      mkdir -p "$run"
      # New inputs go to the scratch folder, never into the seeds.
      # shellcheck disable=SC2086
      if env -u LANGUAGE LANG="$locale" LC_ALL="$locale" "$program" -runs="$runs" -seed=1 $flags "$run" "${dirs[@]}" \
        >"$run.log" 2>&1; then
        echo "fuzz $name ($locale): $runs runs, no finding"
      else
        echo "fuzz $name ($locale): FINDING"; tail -n 30 "$run.log"; status=1
      fi
    done
  done < build-fuzz/fuzz/smoke.txt
  rm -rf "$scratch"
else
  echo "clang not installed: fuzz targets not built"
fi
echo "all done after ${SECONDS} s"
exit $status
