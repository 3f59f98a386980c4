#!/bin/sh
# Fails when an object built with AVX2 (a *_avx2.cpp file) defines a symbol
# of external linkage other than its kernel table: an inline function or a
# template instantiation there is a copy the linker may take for every file,
# so that baseline code would run AVX2 instructions (on a processor without
# them, an illegal instruction). Run by ctest as Kernels.Avx2FilesShareNothing.
#   tools/check_isa_objects.sh ARCHIVE...
set -eu
status=0
for archive in "$@"; do
  # nm -A prints "ARCHIVE:MEMBER:VALUE TYPE NAME"; an upper-case type, or a
  # weak, unique or indirect one, is seen by other files.
  found=$(nm -A --defined-only "$archive" | awk -F: '$2 ~ /_avx2\.cpp\.o$/ {
    split($3, f, " "); type = f[2]; name = f[3]
    if (type ~ /^[A-Zuvw]$/ && name !~ /kAvx2/) print $2 ": " type " " name
  }')
  if [ -n "$found" ]; then
    echo "$archive: symbols that other files could share:" >&2
    echo "$found" >&2
    status=1
  fi
done
exit $status
