#!/bin/sh
# Fails when a C++ file of the project is not as clang-format leaves it
# (.clang-format at the top). Run by ctest as Format.Check.
#   tools/check_format.sh SRCDIR
set -eu
cd "$1"
cf=$(command -v clang-format || command -v clang-format-14 || true)
if [ -z "$cf" ]; then
  echo "clang-format not found (make deps installs it)" >&2
  exit 1
fi
if [ -d .git ] || git rev-parse --git-dir > /dev/null 2>&1; then
  files=$(git ls-files '*.cpp' '*.h')
else
  files=$(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
# shellcheck disable=SC2086
"$cf" --dry-run --Werror $files
