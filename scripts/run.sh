#!/usr/bin/env bash
# Sets up, builds and starts VELKOR from build/prog (the program folder).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
prog=build/prog
mkdir -p "$prog/DB"
# First start: an empty vehicle database from the template.
[ -e "$prog/DB/VELKORV3.MDB" ] || cp "$prog/EMPTY.MDB" "$prog/DB/VELKORV3.MDB"
exec "$prog/VELKORV3" "$@"
