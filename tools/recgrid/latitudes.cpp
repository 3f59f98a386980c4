// Latitudes of a record's rows: Gaussian (the nodes of Gauss-Legendre
// quadrature on [-1, 1] are the sines of the latitudes, from GSL), regular
// bands, or plain row numbers.
#include <gsl/gsl_integration.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "recgrid.h"

namespace recgrid {

bool parse_lat(std::string_view text, Lat& lat) {
  if (text == "gauss") {
    lat = Lat::gauss;
  } else if (text == "gauss-ns") {
    lat = Lat::gauss_ns;
  } else if (text == "regular") {
    lat = Lat::regular;
  } else if (text == "regular-ns") {
    lat = Lat::regular_ns;
  } else if (text == "index") {
    lat = Lat::index;
  } else {
    return false;
  }
  return true;
}

const char* lat_description(Lat lat) {
  switch (lat) {
    case Lat::gauss:
      return "Gaussian latitudes, row 1 southernmost";
    case Lat::gauss_ns:
      return "Gaussian latitudes, row 1 northernmost";
    case Lat::regular:
      return "centres of equal latitude bands, row 1 southernmost";
    case Lat::regular_ns:
      return "centres of equal latitude bands, row 1 northernmost";
    case Lat::index:
      return "row number";
  }
  return "";
}

std::vector<double> latitudes(std::int64_t nlat, Lat lat) {
  const std::size_t n = nlat > 0 ? static_cast<std::size_t>(nlat) : 0;
  std::vector<double> v(n);
  if (n == 0) return v;
  const double deg = 180.0 / std::numbers::pi;
  switch (lat) {
    case Lat::gauss:
    case Lat::gauss_ns: {
      gsl_integration_glfixed_table* t = gsl_integration_glfixed_table_alloc(n);
      for (std::size_t i = 0; i < n; ++i) {
        double x = 0.0, w = 0.0;
        gsl_integration_glfixed_point(-1.0, 1.0, i, &x, &w, t);
        v[i] = std::asin(x) * deg;
      }
      gsl_integration_glfixed_table_free(t);
      std::sort(v.begin(), v.end());
      // The nodes are symmetric about the equator: make them exactly so.
      for (std::size_t i = 0; i < n / 2; ++i) {
        const double a = 0.5 * (v[n - 1 - i] - v[i]);
        v[i] = -a;
        v[n - 1 - i] = a;
      }
      if (n % 2 == 1) v[n / 2] = 0.0;
      break;
    }
    case Lat::regular:
    case Lat::regular_ns:
      for (std::size_t i = 0; i < n; ++i) {
        v[i] = -90.0 + (static_cast<double>(i) + 0.5) * 180.0 / static_cast<double>(n);
      }
      break;
    case Lat::index:
      for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i + 1);
      break;
  }
  if (lat == Lat::gauss_ns || lat == Lat::regular_ns) std::reverse(v.begin(), v.end());
  return v;
}

}  // namespace recgrid
