// The floor of a rec2nc run: what netCDF itself costs to write the file
// that rec2nc writes, with nothing read from a record file. It loads every
// variable of SOURCE.nc (a file of rec2nc) into memory, untimed, then
// creates OUT.nc with the same dimensions (the unlimited one included),
// types, chunks, compression and attributes and writes each variable with
// one call; the time from the create to the end of the close is the floor.
//
//   rec2nc_floor SOURCE.nc OUT.nc [REPEATS [no-cache]]
//
// Prints the median of REPEATS (default 5) runs, in seconds, each run making
// OUT.nc anew. With no-cache, the data variables have no chunk cache, as in
// rec2nc. The netCDF C API
// only; no part of the project, so that it stays the floor whatever rec2nc
// does.
#include <netcdf.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

void check(int status, const char* what) {
  if (status == NC_NOERR) return;
  std::fprintf(stderr, "rec2nc_floor: %s: %s\n", what, nc_strerror(status));
  std::exit(1);
}

struct Var {
  char name[NC_MAX_NAME + 1] = {};
  nc_type type = NC_NAT;
  int ndims = 0, dims[NC_MAX_VAR_DIMS] = {}, natts = 0;
  int storage = NC_CONTIGUOUS, shuffle = 0, deflate = 0, level = 0, no_fill = 0;
  std::size_t chunks[NC_MAX_VAR_DIMS] = {};
  std::size_t count[NC_MAX_VAR_DIMS] = {};
  std::vector<unsigned char> bytes;
};

struct Dim {
  char name[NC_MAX_NAME + 1] = {};
  std::size_t len = 0;
  bool unlimited = false;
};

void copy_atts(int from, int fvar, int to, int tvar, int natts) {
  for (int a = 0; a < natts; ++a) {
    char name[NC_MAX_NAME + 1];
    check(nc_inq_attname(from, fvar, a, name), "attribute");
    check(nc_copy_att(from, fvar, name, to, tvar), "attribute");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: rec2nc_floor SOURCE.nc OUT.nc [REPEATS [no-cache]]\n");
    return 2;
  }
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
  const bool no_cache = argc > 4 && std::string(argv[4]) == "no-cache";
  int src = -1;
  check(nc_open(argv[1], NC_NOWRITE, &src), argv[1]);
  int format = 0, ndims = 0, nvars = 0, ngatts = 0, nunlim = 0;
  check(nc_inq_format(src, &format), "format");
  check(nc_inq(src, &ndims, &nvars, &ngatts, nullptr), "inq");
  std::vector<int> unlim(static_cast<std::size_t>(ndims));
  check(nc_inq_unlimdims(src, &nunlim, unlim.data()), "unlimited");
  std::vector<Dim> dims(static_cast<std::size_t>(ndims));
  for (int d = 0; d < ndims; ++d) {
    check(nc_inq_dim(src, d, dims[at(d)].name, &dims[at(d)].len), "dim");
    for (int u = 0; u < nunlim; ++u)
      dims[at(d)].unlimited = dims[at(d)].unlimited || unlim[at(u)] == d;
  }
  std::vector<Var> vars(static_cast<std::size_t>(nvars));
  for (int v = 0; v < nvars; ++v) {
    Var& x = vars[at(v)];
    check(nc_inq_var(src, v, x.name, &x.type, &x.ndims, x.dims, &x.natts), "var");
    check(nc_inq_var_chunking(src, v, &x.storage, x.chunks), "chunking");
    check(nc_inq_var_deflate(src, v, &x.shuffle, &x.deflate, &x.level), "deflate");
    check(nc_inq_var_fill(src, v, &x.no_fill, nullptr), "fill");
    std::size_t n = 1, size = 0;
    for (int d = 0; d < x.ndims; ++d) n *= x.count[d] = dims[at(x.dims[d])].len;
    check(nc_inq_type(src, x.type, nullptr, &size), "type");
    x.bytes.resize(n * size);
    if (n > 0) check(nc_get_var(src, v, x.bytes.data()), "values");
  }

  std::vector<double> times;
  for (int k = 0; k < repeats; ++k) {
    // Each run makes a new file (replacing the last one's would add what
    // the file system takes to free it), after a sync, so that it does not
    // wait for the write-back of the one before.
    std::remove(argv[2]);
    ::sync();
    const auto t0 = std::chrono::steady_clock::now();
    int out = -1;
    const int mode =
        NC_NETCDF4 | NC_CLOBBER | (format == NC_FORMAT_NETCDF4_CLASSIC ? NC_CLASSIC_MODEL : 0);
    check(nc_create(argv[2], mode, &out), argv[2]);
    copy_atts(src, NC_GLOBAL, out, NC_GLOBAL, ngatts);
    for (int d = 0; d < ndims; ++d) {
      int id = -1;
      check(nc_def_dim(out, dims[at(d)].name,
                       dims[at(d)].unlimited ? NC_UNLIMITED : dims[at(d)].len, &id),
            "def_dim");
    }
    for (int v = 0; v < nvars; ++v) {
      Var& x = vars[at(v)];
      int id = -1;
      check(nc_def_var(out, x.name, x.type, x.ndims, x.dims, &id), "def_var");
      if (x.storage == NC_CHUNKED)
        check(nc_def_var_chunking(out, id, NC_CHUNKED, x.chunks), "chunks");
      if (x.deflate) check(nc_def_var_deflate(out, id, x.shuffle, 1, x.level), "deflate");
      if (x.no_fill) check(nc_def_var_fill(out, id, 1, nullptr), "fill");
      copy_atts(src, v, out, id, x.natts);
    }
    check(nc_enddef(out), "enddef");
    if (no_cache) {
      // As rec2nc does: every chunk written whole, once, so no chunk cache.
      for (int v = 0; v < nvars; ++v) {
        if (vars[at(v)].storage != NC_CHUNKED) continue;
        check(nc_set_var_chunk_cache(out, v, 0, 0, 1.0f), "chunk cache");
      }
    }
    for (int v = 0; v < nvars; ++v) {
      const Var& x = vars[at(v)];
      if (x.bytes.empty()) continue;
      const std::size_t start[NC_MAX_VAR_DIMS] = {};
      check(nc_put_vara(out, v, start, x.count, x.bytes.data()), "values");
    }
    check(nc_close(out), "close");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    times.push_back(s);
  }
  nc_close(src);
  std::sort(times.begin(), times.end());
  std::printf("%.4f\n", times.empty() ? 0.0 : times[times.size() / 2]);
  return 0;
}
