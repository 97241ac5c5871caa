#!/usr/bin/env bash
# The layer check on a small tree of its own: the tree as built passes; each way of pointing at a
# folder above or beside (every include spelling, a form's custom widget header, a link, another
# folder's source in a target) is rejected and named, one case at a time.
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  for dir in state platform station comm records widgets cab app; do
    mkdir -p "$work/tree/$dir"
    echo "#pragma once" > "$work/tree/$dir/$dir.h"
    printf '#include "%s/%s.h"\n' "$dir" "$dir" > "$work/tree/$dir/$dir.cpp"
    printf 'add_library(velkor_%s STATIC ${CMAKE_CURRENT_LIST_DIR}/%s.cpp %s.h)\n' "$dir" "$dir" "$dir" > "$work/tree/$dir/CMakeLists.txt"
  done
  # Uses that are allowed: a lower folder in each spelling, the folder itself, Qt and the standard library.
  cat >> "$work/tree/comm/comm.cpp" <<'CPP'
#include "station/station.h"
#include <platform/platform.h>
#include "../state/state.h"
# include  "station/station.h"
#include "comm.h"
#include <QWidget>
#include <vector>
CPP
  echo 'target_link_libraries(velkor_comm PUBLIC velkor_station Qt6::Widgets)' >> "$work/tree/comm/CMakeLists.txt"
}

fails=0
# case name | file | line appended
cases=(
  'quoted include|station/station.cpp|#include "comm/comm.h"'
  'angle include|station/station.cpp|#include <comm/comm.h>'
  'relative include|station/station.cpp|#include "../comm/comm.h"'
  'spaced include|station/station.cpp|  #  include   "comm/comm.h"'
  'spaced angle include|station/station.cpp|#	include<cab/cab.h>'
  'include beside|records/records.h|#include "widgets/widgets.h"'
  'form header|cab/form.ui|<ui><customwidget><header>app/app.h</header></customwidget></ui>'
  'link above|station/CMakeLists.txt|target_link_libraries(velkor_station PUBLIC velkor_comm)'
  'source of another folder|station/CMakeLists.txt|target_sources(velkor_station PRIVATE ${PROJECT_SOURCE_DIR}/comm/comm.cpp)'
  'relative source|station/CMakeLists.txt|target_sources(velkor_station PRIVATE ../platform/platform.cpp)'
  'source in a library list|comm/CMakeLists.txt|add_library(velkor_more STATIC ${CMAKE_CURRENT_LIST_DIR}/../station/station.cpp)'
)

make_tree
if ! out=$(bash "$check" "$work/tree" 2>&1); then
  echo "FAIL clean tree rejected: $out"
  fails=1
fi
for c in "${cases[@]}"; do
  IFS='|' read -r name file text <<<"$c"
  make_tree
  printf '%s\n' "$text" >> "$work/tree/$file"
  if out=$(bash "$check" "$work/tree" 2>&1); then
    echo "FAIL $name: passed ($out)"
    fails=1
  elif ! grep -q "${file%%/*}" <<<"$out"; then
    echo "FAIL $name: not named: $out"
    fails=1
  else
    echo "ok   $name: $out"
  fi
done
exit $fails
