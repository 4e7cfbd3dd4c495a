#!/usr/bin/env bash
# Fails when a C++ source differs from the layout .clang-format describes.
# With --fix it rewrites the files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find app bench cli core format2 format3 fuzz output tests \
                          \( -name '*.cpp' -o -name '*.h' \) -not -path '*/fixtures/*' | sort)
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run --Werror "${files[@]}"
fi
