// The running statistics of fourstat: a mean and a co-moment of complex
// values taken one at a time, in constant memory however many there are.
//
// The method is Welford's (the co-moment in the form of Welford's update
// given by West, 1979): after the n-th pair (a, b)
//   mean_a += (a - mean_a) / n
//   mean_b += (b - mean_b) / n
//   c      += (a - mean_a before) * conj(b - mean_b after)
// so that c / n is the covariance <(a - <a>)(b - <b>)*> with the population
// normalisation (n, not n - 1), and with b = a its real part is the sum of
// the squared deviations. Each of the six sums (two means and the
// co-moment, real and imaginary parts) is carried with Neumaier's
// compensated summation (Kahan's, also right when an addend is larger than
// the sum): the small corrections of a long run add up without losing the
// digits that a plain sum drops once n is large, so that the mean of 10^7
// values is as exact as that of ten.
#pragma once

#include <cmath>
#include <cstdint>

namespace fourstat {

// A sum and the compensation of its rounding (Neumaier).
struct Sum {
  double hi = 0.0, lo = 0.0;
  void add(double x) {
    const double t = hi + x;
    // A quiet comparison: a NaN (a row nc2four wrote as missing) passes on
    // as NaN, where an ordered >= would raise the invalid-operation trap.
    lo += std::isgreaterequal(std::fabs(hi), std::fabs(x)) ? (hi - t) + x : (x - t) + hi;
    hi = t;
  }
  double value() const { return hi + lo; }
};

struct Complex {
  double re = 0.0, im = 0.0;
};

// The statistics of one wave at one latitude and level.
struct Running {
  Sum ar, ai, br, bi, cr, ci;  // mean of a, mean of b, co-moment

  Complex mean_a() const { return {ar.value(), ai.value()}; }
  Complex mean_b() const { return {br.value(), bi.value()}; }

  // The n-th value a (n from 1) of a field alone: c's real part the sum of
  // |a - <a>|^2.
  void add(Complex a, double n) {
    const Complex d{a.re - ar.value(), a.im - ai.value()};
    ar.add(d.re / n);
    ai.add(d.im / n);
    const Complex e{a.re - ar.value(), a.im - ai.value()};
    cr.add(d.re * e.re + d.im * e.im);
  }

  // The n-th pair (a, b) of two fields.
  void add(Complex a, Complex b, double n) {
    const Complex d{a.re - ar.value(), a.im - ai.value()};
    ar.add(d.re / n);
    ai.add(d.im / n);
    br.add((b.re - br.value()) / n);
    bi.add((b.im - bi.value()) / n);
    const Complex e{b.re - br.value(), b.im - bi.value()};
    cr.add(d.re * e.re + d.im * e.im);
    ci.add(d.im * e.re - d.re * e.im);
  }

  // <|a - <a>|^2> after n values of a field alone.
  double variance(double n) const { return cr.value() / n; }
  // <a b*> after n pairs: <a><b>* + the covariance.
  Complex product(double n) const {
    const Complex ma = mean_a(), mb = mean_b();
    return {ma.re * mb.re + ma.im * mb.im + cr.value() / n,
            ma.im * mb.re - ma.re * mb.im + ci.value() / n};
  }
};

// The longitude, degrees east in [0, 360 / m), of the ridge of wave m >= 1
// whose coefficient is c, the field being 2 Re(c exp(i m lon)): -arg(c) / m.
// 0 for a coefficient of 0.
inline double ridge_longitude(Complex c, std::int64_t m) {
  const double period = 360.0 / static_cast<double>(m);
  const double deg = -std::atan2(c.im, c.re) * (180.0 / 3.14159265358979323846);
  double p = std::fmod(deg / static_cast<double>(m), period);
  if (std::isless(p, 0.0)) p += period;             // quiet comparisons: a NaN mean stays NaN
  return std::isgreaterequal(p, period) ? 0.0 : p;  // -tiny + period rounds to period: 0
}

}  // namespace fourstat
