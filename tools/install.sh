#!/bin/sh
# make install: the build's programs, manual pages, library package and
# Python package (cmake --install) under PREFIX, then where each went and
# what a shell needs to find them.
#
#   sh tools/install.sh BUILDDIR PREFIX [LOG]
#
# cmake's line per installed file goes to LOG (BUILDDIR/install.log).
set -eu
build=$1
prefix=$2
log=${3:-$build/install.log}
# An empty prefix would be the build's own (/usr/local unless configured
# otherwise): a slip such as PREFIX=$UNSET never installs into the system.
if [ -z "$prefix" ]; then
  echo "make install: PREFIX is empty; name the folder (the default is ~/.local)" >&2
  exit 2
fi
if ! cmake --install "$build" --prefix "$prefix" > "$log" 2>&1; then
  cat "$log" >&2
  echo "make install: cmake --install $build --prefix $prefix failed (above)" >&2
  exit 1
fi
# The prefix as cmake wrote it, made absolute, for the lines below.
prefix=$(cd "$prefix" && pwd)
programs=$(ls "$prefix/bin" 2> /dev/null | tr '\n' ' ')
echo "Installed in $prefix (each file: $log):"
echo "  programs        $prefix/bin: $programs"
echo "  manual pages    $prefix/share/man/man1 (man wavamp)"
echo "  library         $prefix/lib, headers in $prefix/include/wavamp,"
echo "                  find_package(wavamp CONFIG) and pkg-config wavamp"
site=$(sed -n "s|^-- [A-Za-z-]*: $prefix/\(lib/python[^/]*/site-packages\)/.*|\1|p" "$log" | head -n 1)
if [ -n "$site" ]; then
  echo "  Python package  $prefix/$site"
fi
# pkg-config searches the system's folders only; CMake's find_package also
# the prefix of each PATH folder, and man the pages beside it.
echo "pkg-config finds the library with PKG_CONFIG_PATH=$prefix/lib/pkgconfig"
# The interpreter the package was built for (the build's cache), which
# searches the user's own site folder (~/.local/lib/pythonX.Y/site-packages).
python=$(sed -n 's/^WAVAMP_PYTHON:INTERNAL=//p' "$build/CMakeCache.txt" 2> /dev/null)
if [ -n "$site" ] && ! "${python:-python3}" -c 'import sys; sys.exit(sys.argv[1] not in sys.path)' \
    "$prefix/$site" 2> /dev/null; then
  echo "Python finds the package with PYTHONPATH=$prefix/$site"
fi
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *)
    echo "$prefix/bin is not on the command search path; to put it there:"
    echo "    export PATH=\"$prefix/bin:\$PATH\""
    ;;
esac
