#!/bin/sh
# make deps: the Debian packages of the build, the tests and the tools.
# wavamp and its library need only the first group; each tool that needs
# more is built only where its packages are found (CMake says which are
# missing). As root the missing packages are installed with apt-get;
# otherwise the command that would install them is printed.
set -eu

# The build and the tests of the library and the program.
core="g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev clang-format"

# The roff check of the manual pages (groff), and the Python reading
# examples run by the tests (numpy, scipy). The gfortran example and the
# framing test against gfortran run where gfortran is installed.
docs="groff-base python3 python3-numpy python3-scipy"

# The tests of the installed package and of runs of many files: GNU
# parallel, and a one-node Slurm that the Slurm test starts as root (the
# controller and node daemons, and munge for their credentials).
family="pkgconf parallel slurm-wlm munge"

# The kill test of the program: SIGKILL injected at system calls.
kill="strace"

# Tools and their tests: pkg-config and GSL (Gaussian latitudes) for both;
# rec2nc and its tests (netCDF-C and its HDF5, ncdump, xarray with dask for
# open_mfdataset, and CDO and NCO, which read and join its files; PIL reads
# recplot's PNG in its test); recplot
# (PLplot, its cairo devices, a font).
tools="pkg-config libgsl-dev
libnetcdf-dev libhdf5-dev netcdf-bin python3-xarray python3-dask python3-netcdf4 python3-numpy python3-pil cdo nco
libplplot-dev plplot-driver-cairo fonts-dejavu-core"

missing=""
for p in $core $docs $family $kill $tools; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "make deps: installing$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
else
  echo "make deps: missing Debian packages; to install them:"
  echo "  sudo apt-get install$missing"
fi
