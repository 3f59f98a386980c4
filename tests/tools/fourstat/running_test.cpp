// fourstat's running statistics: long runs that a plain running mean rounds
// away, the co-moment against a worked covariance, the ridge longitude
// on both sides of its cut.
#include "running.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using fourstat::Complex;
using fourstat::Running;

// 2.1 million values c, c + 1, ... c + 6 about c = 1e8 + 0.1: the mean is
// c + 3 and the variance 4. Each step of a plain running mean adds about
// 1/n to 1e8, a few of its last places once n is large, and its roundings
// pile up to more than 1e-6; the compensated mean is right to its last
// place.
TEST(FourstatRunning, LongRunKeepsItsDigits) {
  const double c = 1e8 + 0.1;
  Running r;
  double plain = 0.0;
  const int n = 7 * 300000;
  for (int k = 1; k <= n; ++k) {
    const double x = c + k % 7;
    r.add(Complex{x, -x}, k);
    plain += (x - plain) / k;
  }
  const double ulp = 1.5e-8;  // of 1e8
  EXPECT_NEAR(r.mean_a().re, c + 3, ulp);
  EXPECT_NEAR(r.mean_a().im, -(c + 3), ulp);
  EXPECT_NEAR(r.variance(n), 8.0, 1e-10);       // |a - <a>|^2: 4 from each part
  EXPECT_GT(std::fabs(plain - (c + 3)), 1e-7);  // what the compensation saves
}

// Two series with a known covariance: a = 2 + x_k, b = 3i + y_k with x, y
// four values of mean 0 and <x y*> = (1 + 2i) / 2.
TEST(FourstatRunning, CoMomentGivesTheMeanProduct) {
  const Complex x[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  const Complex y[] = {{1, 2}, {-1, -2}, {0, 0}, {0, 0}};  // <x y*> = (1 - 2i) / 2
  Running r;
  for (int k = 0; k < 4; ++k) r.add({2 + x[k].re, x[k].im}, {y[k].re, 3 + y[k].im}, k + 1);
  const Complex p = r.product(4);  // <a b*> = 2 (-3i) + (1 - 2i) / 2
  EXPECT_NEAR(p.re, 0.5, 1e-15);
  EXPECT_NEAR(p.im, -7.0, 1e-15);
}

TEST(FourstatRunning, RidgeLongitudeOnBothSidesOfTheCut) {
  const double d = 3.14159265358979323846 / 180;
  struct Case {
    double ridge;
    int m;
  } cases[] = {{0.0, 1}, {90.0, 1}, {359.5, 1}, {0.5, 3}, {119.5, 3}, {60.0, 3}};
  for (const Case& c : cases) {
    const double t = -c.m * c.ridge * d;  // 2 Re(exp(i (m lon + t))) is largest at lon = ridge
    EXPECT_NEAR(fourstat::ridge_longitude({std::cos(t), std::sin(t)}, c.m), c.ridge, 1e-9)
        << c.ridge << " for wave " << c.m;
  }
  EXPECT_EQ(fourstat::ridge_longitude({0, 0}, 2), 0.0);
  // Just below 0: -tiny + 360 rounds to 360, and the ridge is at 0.
  EXPECT_EQ(fourstat::ridge_longitude({1, 1e-300}, 1), 0.0);
}

}  // namespace
