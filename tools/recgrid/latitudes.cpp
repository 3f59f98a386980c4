// Latitudes of a record's rows: Gaussian (the nodes of Gauss-Legendre
// quadrature on [-1, 1], the zeros of the Legendre polynomial P_n, are the
// sines of the latitudes), regular bands, regular rows from pole to pole,
// or plain row numbers; and the cells around them, with their weights.
//
// The Gaussian nodes cost O(n) in all, each within an ulp or two of the
// exact zero for any n: from the equator outward each zero is found from
// the one before by Newton's method on the Taylor series of P_n about it,
// whose terms follow from Legendre's equation (Glaser, Liu and Rokhlin's
// way), the position carried in two doubles so that rounding does not add
// up over the rows; the few zeros nearest each pole, where that series
// would converge too slowly, by Newton's method on the three-term
// recurrence in long double, from Olver's approximation through the zeros
// of the Bessel function J0 (GSL). The nodes are symmetric: one half is
// computed.
#include <gsl/gsl_sf_bessel.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string_view>
#include <vector>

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
  } else if (text == "regular-poles") {
    lat = Lat::regular_poles;
  } else if (text == "regular-poles-ns") {
    lat = Lat::regular_poles_ns;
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
    case Lat::regular_poles:
      return "equally spaced latitudes from pole to pole, row 1 the south pole";
    case Lat::regular_poles_ns:
      return "equally spaced latitudes from pole to pole, row 1 the north pole";
    case Lat::index:
      return "row number";
  }
  return "";
}

namespace {

// Tricomi's approximation of the k-th zero of P_n counted from x = 1.
double tricomi(std::size_t n, std::size_t k) {
  const double dn = static_cast<double>(n);
  const double phi = (4.0 * static_cast<double>(k) - 1.0) * std::numbers::pi / (4.0 * dn + 2.0);
  return (1.0 - (dn - 1.0) / (8.0 * dn * dn * dn)) * std::cos(phi);
}

// The k-th zero of P_n counted from x = 1, by Newton's method on P_n
// computed by its recurrence in long double, from Olver's approximation of
// the zero's angle through the k-th zero of J0.
double zero_near_pole(std::size_t n, std::size_t k) {
  const double nu = static_cast<double>(n) + 0.5;
  const double psi = gsl_sf_bessel_zero_J0(static_cast<unsigned>(k)) / nu;
  const double theta = psi + (psi * std::cos(psi) / std::sin(psi) - 1.0) / (8.0 * psi * nu * nu);
  long double x = std::cos(theta);
  const long double ln = static_cast<long double>(n);
  bool close = false;
  for (int it = 0; it < 50; ++it) {
    long double p0 = 1.0L, p1 = x;
    for (std::size_t j = 2; j <= n; ++j) {
      const long double lj = static_cast<long double>(j);
      const long double p2 = ((2.0L * lj - 1.0L) * x * p1 - (lj - 1.0L) * p0) / lj;
      p0 = p1;
      p1 = p2;
    }
    const long double dp = ln * (x * p1 - p0) / (x * x - 1.0L);
    const long double dx = p1 / dp;
    x -= dx;
    // Once a step is below 1e-18 of x, one more leaves x as close as long
    // double gets.
    if (close) break;
    close = std::fabs(dx) <= 1e-18L * std::fabs(x);
  }
  return static_cast<double>(x);
}

// The zeros of P_n in (0, 1), in increasing order.
std::vector<double> positive_zeros(std::size_t n) {
  std::vector<double> out;
  out.reserve(n / 2);
  const double dn = static_cast<double>(n);
  // The last zero, x0 + lo (lo below its ulp), where the solution y of
  // Legendre's equation followed has y = 0 and y' = 1 (only its zeros
  // matter, so its scale is free). The start is x = 0: a zero for an odd
  // n, the extremum of an even P_n for an even n.
  double x0 = 0.0, lo = 0.0, y0 = n % 2 == 0 ? 1.0 : 0.0, y1 = n % 2 == 0 ? 0.0 : 1.0;
  constexpr int kTerms = 64;
  double a[kTerms];
  std::size_t k = n / 2;  // the zero sought, counted from x = 1
  for (; k >= 1; --k) {
    // The series about x0 converges as (step / (1 - x0))^m: close to the
    // pole the rest go through the recurrence.
    const double s = tricomi(n, k) - x0;
    if (s > 0.2 * (1.0 - x0)) break;
    // Taylor coefficients about x0, a[m] = y^(m)(x0) s^m / m!, from the
    // equation (1 - x^2) y'' - 2 x y' + n (n + 1) y = 0 differentiated m
    // times; y(x0) = -lo since the zero is lo beyond x0.
    const double q = (1.0 - x0) * (1.0 + x0);
    a[0] = y0 - lo * y1;
    a[1] = y1 * s;
    int m = 2;
    for (; m < kTerms; ++m) {
      const double j = static_cast<double>(m - 2);
      const double c = (dn - j) * (dn + j + 1.0);
      a[m] = (2.0 * (j + 1.0) * (j + 1.0) * x0 * s * a[m - 1] - c * s * s * a[m - 2]) /
             (q * (j + 1.0) * (j + 2.0));
      if (m > 10 && std::fabs(a[m]) + std::fabs(a[m - 1]) < 1e-18 * std::fabs(a[1])) {
        ++m;
        break;
      }
    }
    // The zero x0 + s t of the series, from t = 1 (Tricomi's guess).
    double t = 1.0;
    for (int it = 0; it < 20; ++it) {
      double p = 0.0, dp = 0.0;
      for (int i = m - 1; i >= 0; --i) {
        dp = dp * t + p;
        p = p * t + a[i];
      }
      const double dt = p / dp;
      t -= dt;
      if (std::fabs(dt) < 1e-17) break;
    }
    // x0 + s t in two doubles: the rounding error of the sum goes to lo.
    const double st = s * t;
    const double hi = x0 + st;
    const double b = hi - x0;
    lo = (x0 - (hi - b)) + (st - b);
    x0 = hi;
    y0 = 0.0;
    y1 = 1.0;
    out.push_back(x0);
  }
  for (; k >= 1; --k) out.push_back(zero_near_pole(n, k));
  return out;
}

// v[n - 1 - i] = -v[i] for the northern half, 0 exactly in the middle of
// an odd count: the values of a grid symmetric about the equator.
void symmetric(std::vector<double>& v) {
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n / 2; ++i) v[n - 1 - i] = -v[i];
  if (n % 2 == 1) v[n / 2] = 0.0;
}

bool north_first(Lat lat) {
  return lat == Lat::gauss_ns || lat == Lat::regular_ns || lat == Lat::regular_poles_ns;
}

}  // namespace

std::vector<double> gauss_sines(std::int64_t nlat) {
  const std::size_t n = nlat > 0 ? static_cast<std::size_t>(nlat) : 0;
  std::vector<double> v(n);
  if (n == 0) return v;
  // The sines of a file's rows are asked for several times as its dataset
  // is made (latitudes, cells, weights): the last count's are kept, one
  // set for each thread.
  thread_local std::size_t last_n = 0;
  thread_local std::vector<double> last_north;
  if (last_n != n) {
    last_north = positive_zeros(n);
    last_n = n;
  }
  const std::vector<double>& north = last_north;
  // South to north: the southern half as the negatives of the northern
  // one, the equator for an odd count.
  for (std::size_t i = 0; i < north.size(); ++i) {
    v[n / 2 + n % 2 + i] = north[i];
    v[n / 2 - 1 - i] = -north[i];
  }
  if (n % 2 == 1) v[n / 2] = 0.0;
  return v;
}

std::vector<double> latitudes(std::int64_t nlat, Lat lat) {
  const std::size_t n = nlat > 0 ? static_cast<std::size_t>(nlat) : 0;
  std::vector<double> v(n);
  if (n == 0) return v;
  const double deg = 180.0 / std::numbers::pi;
  switch (lat) {
    case Lat::gauss:
    case Lat::gauss_ns:
      v = gauss_sines(nlat);  // the equator of an odd count stays 0
      for (std::size_t i = n / 2 + n % 2; i < n; ++i) {
        v[i] = std::asin(v[i]) * deg;
        v[n - 1 - i] = -v[i];
      }
      break;
    case Lat::regular:
    case Lat::regular_ns:
      for (std::size_t i = 0; i < n; ++i) {
        v[i] = -90.0 + (static_cast<double>(i) + 0.5) * 180.0 / static_cast<double>(n);
      }
      break;
    case Lat::regular_poles:
    case Lat::regular_poles_ns:
      // The poles exactly, the equator exactly 0 for an odd count, every
      // row mirrored.
      for (std::size_t i = 0; n > 1 && i < n; ++i) {
        v[i] = -90.0 + static_cast<double>(i) * 180.0 / static_cast<double>(n - 1);
      }
      symmetric(v);
      break;
    case Lat::index:
      for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i + 1);
      break;
  }
  if (north_first(lat)) std::reverse(v.begin(), v.end());
  return v;
}

std::vector<double> gauss_weights(std::int64_t nlat) {
  const std::vector<double> x = gauss_sines(nlat);
  const std::size_t n = x.size();
  std::vector<double> w(n);
  // w = 2 / ((1 - x^2) P_n'(x)^2) with (1 - x^2) P_n'(x) = n (P_{n-1}(x) -
  // x P_n(x)), P_n and P_{n-1} by their recurrence in long double. The
  // weight taken at a node rounded to a double is off by 2 x dx / (1 - x^2)
  // of itself, dx the node's rounding (3e-13 near the poles at 96 rows):
  // it is corrected by that term, dx = -P_n(x) / P_n'(x) in long double.
  // The northern half mirrors the southern.
  const long double ln = static_cast<long double>(n);
  for (std::size_t i = 0; i < (n + 1) / 2; ++i) {
    const long double xi = x[i];
    long double p0 = 1.0L, p1 = xi;  // P_{j-1}, P_j from j = 1
    for (std::size_t j = 2; j <= n; ++j) {
      const long double lj = static_cast<long double>(j);
      const long double p2 = ((2.0L * lj - 1.0L) * xi * p1 - (lj - 1.0L) * p0) / lj;
      p0 = p1;
      p1 = p2;
    }
    const long double q = 1.0L - xi * xi;
    const long double d = ln * (p0 - xi * p1);  // (1 - x^2) P_n'(x)
    const long double dx = -p1 * q / d;         // the exact zero less x
    w[i] = static_cast<double>(2.0L * q / (d * d) * (1.0L - 2.0L * xi * dx / q));
    w[n - 1 - i] = w[i];
  }
  return w;
}

std::vector<double> lat_bounds(std::int64_t nlat, Lat lat) {
  const std::size_t n = nlat > 0 ? static_cast<std::size_t>(nlat) : 0;
  if (n == 0 || lat == Lat::index) return {};
  std::vector<double> b(n + 1);
  const double deg = 180.0 / std::numbers::pi;
  switch (lat) {
    case Lat::gauss:
    case Lat::gauss_ns: {
      // The sine of each bound is -1 plus the weights of the rows south of
      // it, summed in long double from the south pole to the equator.
      const std::vector<double> w = gauss_weights(nlat);
      long double sum = -1.0L;
      b[0] = -90.0;
      for (std::size_t i = 1; i <= n / 2; ++i) {
        sum += w[i - 1];
        b[i] = std::asin(static_cast<double>(sum)) * deg;
      }
      break;
    }
    case Lat::regular:
    case Lat::regular_ns:
      for (std::size_t i = 0; i <= n; ++i) {
        b[i] = -90.0 + static_cast<double>(i) * 180.0 / static_cast<double>(n);
      }
      break;
    case Lat::regular_poles:
    case Lat::regular_poles_ns:
      // Half-way between the rows; the pole rows' cells are half-bands.
      b[0] = -90.0;
      for (std::size_t i = 1; i < n; ++i) {
        b[i] = -90.0 + (static_cast<double>(i) - 0.5) * 180.0 / static_cast<double>(n - 1);
      }
      break;
    case Lat::index:
      break;
  }
  b[n] = 90.0;
  if (n % 2 == 0) b[n / 2] = 0.0;
  symmetric(b);
  if (north_first(lat)) std::reverse(b.begin(), b.end());
  return b;
}

std::vector<double> lat_weights(std::int64_t nlat, Lat lat) {
  if (lat == Lat::gauss || lat == Lat::gauss_ns) return gauss_weights(nlat);  // symmetric
  const std::vector<double> b = lat_bounds(nlat, lat);
  std::vector<double> w(b.empty() ? 0 : b.size() - 1);
  const double rad = std::numbers::pi / 180.0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    w[i] = std::fabs(std::sin(b[i + 1] * rad) - std::sin(b[i] * rad));
  }
  return w;
}

}  // namespace recgrid
