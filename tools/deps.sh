#!/bin/sh
# The Debian packages of the project, in two groups:
#
#   sh tools/deps.sh          what building and the demo need (make deps,
#                             run by make demo)
#   sh tools/deps.sh test     that and what the tests add (make test-deps,
#                             run by make test)
#
# wavamp and its library need only a compiler, CMake and Ninja; each tool
# that needs more is built only where its packages are found (CMake says
# which are missing). As root the missing packages are installed with
# apt-get; otherwise the command that would install them is printed.
#
# A new package goes into the list of the group that needs it, one line per
# purpose, so that additions stay easy to merge.
set -eu

# --- build: the library, the programs and the tools, and the demo ----------

# The compiler and the build.
build="g++ cmake ninja-build pkg-config"

# Tools: GSL (Gaussian latitudes) for rec2nc and recplot; netCDF-C and its
# HDF5 for rec2nc; PLplot, its cairo devices and a font for recplot.
build="$build libgsl-dev"
build="$build libnetcdf-dev libhdf5-dev"
build="$build libplplot-dev plplot-driver-cairo fonts-dejavu-core"

# The Python package (python/): pybind11 and the interpreter's headers for
# its module, xarray and dask for using it.
build="$build pybind11-dev python3-dev python3-xarray python3-dask"

# --- test: what the tests and the benchmarks add ----------------------------

# The unit tests, the benchmarks and the format check.
test="libgtest-dev libgmock-dev libbenchmark-dev clang-format"

# The roff check of the manual pages (groff), and the Python reading
# examples (numpy, scipy); the gfortran reading example and the framing test
# against gfortran.
test="$test groff-base python3 python3-numpy python3-scipy gfortran"

# The tests of runs of many files: GNU parallel, and a one-node Slurm that
# the Slurm test starts as root (the controller and node daemons, and munge
# for their credentials).
test="$test parallel slurm-wlm munge"

# The kill test of the program: SIGKILL injected at system calls.
test="$test strace"

# rec2nc's tests and the pages' examples: ncdump, xarray with dask for
# open_mfdataset and its netCDF reader, CDO and NCO, which read and join its
# files; PIL reads recplot's PNG.
test="$test netcdf-bin python3-xarray python3-dask python3-netcdf4 python3-pil cdo nco"

# The Python package's tests: pytest, and dask.distributed for its cluster.
test="$test python3-pytest python3-distributed"

case "${1:-build}" in
  build) wanted="$build" what="make deps" ;;
  test) wanted="$build $test" what="make test-deps" ;;
  *) echo "usage: sh tools/deps.sh [build|test]" >&2; exit 2 ;;
esac

missing=""
for p in $wanted; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "$what: installing$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
else
  echo "$what: missing Debian packages; to install them:"
  echo "  sudo apt-get install$missing"
fi
