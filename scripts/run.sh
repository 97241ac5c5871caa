#!/usr/bin/env bash
# Sets up, builds and starts VELKOR from build/prog (the program folder).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what the program folder needs: the program, the CAN library, the Access reader and the
# resources (the tests and benchmarks are built by scripts/test.sh).
cmake --build build --target velkor_prog
prog=build/prog
mkdir -p "$prog/DB"
# First start: an empty vehicle database from the template.
[ -e "$prog/DB/VELKORV3.MDB" ] || cp "$prog/EMPTY.MDB" "$prog/DB/VELKORV3.MDB"
exec "$prog/VELKORV3" "$@"
