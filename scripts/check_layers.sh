#!/usr/bin/env bash
# Checks that every folder includes and links only folders below it (README: layout).
# Order from the bottom up; folders on one line are side by side and use none of each other.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(
  "state canlib"
  "platform"
  "station"
  "records widgets"
  "decoder"
  "cab"
  "print"
  "app"
)
declare -A rank
for i in "${!layers[@]}"; do
  for f in ${layers[$i]}; do rank[$f]=$i; done
done

status=0
allowed() {  # folder used-folder
  [ "$1" = "$2" ] && return 0
  [ -n "${rank[$2]+x}" ] || return 0  # tests/, fuzz/, bench/ ... are not layers
  [ "${rank[$2]}" -lt "${rank[$1]}" ]
}

# Includes, and the headers that forms name for their custom widgets.
for dir in "${!rank[@]}"; do
  while IFS=: read -r file line used; do
    if ! allowed "$dir" "$used"; then
      echo "$file:$line: $dir/ uses $used/ (above or beside it)"
      status=1
    fi
  done < <(grep -rnoE '(#include "|<header>)[a-z_]+/' "$dir" --include='*.h' --include='*.cpp' --include='*.ui' \
             | sed -E 's#(\#include "|<header>)##; s#/$##')
done

# CMake links: which folder defines each target, then what each folder's targets link.
declare -A home
for dir in "${!rank[@]}"; do
  for t in $(grep -hoE '^\s*add_(library|executable)\(\s*[A-Za-z0-9_-]+' "$dir/CMakeLists.txt" | sed -E 's/.*\(\s*//'); do
    home[$t]=$dir
  done
done
for dir in "${!rank[@]}"; do
  for t in $(awk '/target_link_libraries\(/{on=1} on{print} /\)/{on=0}' "$dir/CMakeLists.txt" \
               | tr -s ' ()\t' '\n' | grep -E '^[A-Za-z0-9_-]+$'); do
    used=${home[$t]:-}
    [ -n "$used" ] || continue
    if ! allowed "$dir" "$used"; then
      echo "$dir/CMakeLists.txt: $dir/ links $t of $used/ (above or beside it)"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "layers: every folder uses only folders below it"
exit $status
