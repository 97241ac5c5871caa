#!/usr/bin/env bash
# The layer check (README: Layout) on what a build really did; the reading is check_layers.py.
# Takes a configured Ninja build folder (default: build-test, the test build). It compiles the
# layer folders' objects that are not compiled yet, so it can run right after configuring.
set -euo pipefail
here=$(dirname "$0")
exec python3 "$here/check_layers.py" "$@"
