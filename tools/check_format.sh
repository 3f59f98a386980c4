#!/bin/sh
# Fails when a C++ file of the project is not as clang-format leaves it
# (.clang-format at the top). Run by ctest as Format.Check.
#   tools/check_format.sh SRCDIR
set -eu
cd "$1"
# The layout is that of clang-format 14 (Debian 12's); other major versions
# lay some lines out otherwise, so the check is skipped (status 77) there.
cf=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$cf" ]; then
  echo "clang-format not found (make deps installs it)" >&2
  exit 1
fi
if ! "$cf" --version | grep -q 'version 14\.'; then
  echo "Format check skipped: $("$cf" --version) is not clang-format 14" >&2
  exit 77
fi
if [ -d .git ] || git rev-parse --git-dir > /dev/null 2>&1; then
  files=$(git ls-files '*.cpp' '*.h')
else
  files=$(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
# shellcheck disable=SC2086
"$cf" --dry-run --Werror $files
