#!/usr/bin/env bash
# Checks that every folder includes and links only folders below it (README: layout), and that
# each folder's targets build only its own files. Checks the tree given as the first argument
# (default: this repository).
# Order from the bottom up; folders on one line are side by side and use none of each other.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

layers=(
  "state canlib"
  "platform"
  "station"
  "comm"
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
present=()
for f in "${!rank[@]}"; do [ -d "$f" ] && present+=("$f"); done

status=0
allowed() {  # folder used-folder
  [ "$1" = "$2" ] && return 0
  [ -n "${rank[$2]+x}" ] || return 0  # tests/, fuzz/, bench/, Qt's own ... are not layers
  [ "${rank[$2]}" -lt "${rank[$1]}" ]
}

# The folder a path names: from the top of the tree, or from the file's folder when it begins with
# ./ or ../
folder_of() {  # file path
  local path=$2
  case $path in
    ./* | ../*) path=$(realpath -m --relative-to=. "$(dirname "$1")/$path") ;;
  esac
  echo "${path%%/*}"
}

# Includes in every spelling ("dir/…", <dir/…>, "../dir/…", blanks around the #), and the
# headers that forms name for their custom widgets.
for dir in "${present[@]}"; do
  while IFS=: read -r file line path; do
    [[ $path == */* ]] || continue
    case $path in
      ./* | ../*) used=$(folder_of "$file" "$path") ;;
      *) used=${path%%/*} ;;
    esac
    if ! allowed "$dir" "$used"; then
      echo "$file:$line: $dir/ uses $used/ (above or beside it)"
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]|<header>' "$dir" \
             --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.ui' \
           | sed -nE 's@^([^:]*:[0-9]+:)[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*@\1\2@p; s@^([^:]*:[0-9]+:).*<header>([^<]+)</header>.*@\1\2@p' || true)
done

# CMake: the sources of a folder's targets (add_library, add_executable, target_sources) lie in
# that folder.
for dir in "${present[@]}"; do
  cm="$dir/CMakeLists.txt"
  [ -f "$cm" ] || continue
  while read -r token; do
    p=${token//'${CMAKE_CURRENT_LIST_DIR}'/$dir}
    p=${p//'${CMAKE_CURRENT_SOURCE_DIR}'/$dir}
    p=${p//'${PROJECT_SOURCE_DIR}/'/}
    p=${p//'${CMAKE_SOURCE_DIR}/'/}
    case $p in
      *'$'*) continue ;;  # generated files of the build folder, generator expressions
      /*) echo "$cm: $dir/ builds $token (outside the tree)"; status=1; continue ;;
    esac
    [ "$p" = "$token" ] && p="$dir/$p"  # CMake takes a plain path from the folder itself
    p=$(realpath -m --relative-to=. "$p")
    if [ "${p%%/*}" != "$dir" ]; then
      echo "$cm: $dir/ builds $token of ${p%%/*}/"
      status=1
    fi
  done < <(awk '/^[[:space:]]*(add_library|add_executable|target_sources)[[:space:]]*\(/{on=1} on{print} on&&/\)/{on=0}' "$cm" \
             | tr -s ' ()\t' '\n' | grep '/' || true)
done

# CMake links: which folder defines each target, then what each folder's targets link.
declare -A home
for dir in "${present[@]}"; do
  [ -f "$dir/CMakeLists.txt" ] || continue
  for t in $(grep -hoE '^\s*add_(library|executable)\(\s*[A-Za-z0-9_-]+' "$dir/CMakeLists.txt" | sed -E 's/.*\(\s*//'); do
    home[$t]=$dir
  done
done
for dir in "${present[@]}"; do
  [ -f "$dir/CMakeLists.txt" ] || continue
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
