#!/bin/sh
# run.sh PYTHON TEST_FILE: the package's tests of TEST_FILE through pytest;
# status 77 (skipped) with the reason where pytest or xarray is missing.
python=$1 file=$2
for m in pytest xarray; do
  if ! "$python" -c "import $m" 2>/dev/null; then
    echo "SKIP: $python has no $m (make deps installs python3-pytest, python3-xarray)"
    exit 77
  fi
done
cd "$(dirname "$file")" || exit 2
exec "$python" -m pytest -q -p no:cacheprovider "$(basename "$file")"
