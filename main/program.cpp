// The wavamp program: zonal cross-sections of wave amplitude from a record
// file of Fourier coefficients.
//
// IN holds "FOUR" records, one field at one level each, the levels repeating
// in the same order for every time sample (a set). For every set, wave and
// level OUT receives one "ZONL" record of one value per latitude: twice the
// modulus of the wave's coefficient, or its signed real part for the first
// wave and for the fields "FCOV" and "TRIP". The listing ends with the count
// of cross-sections (one per wave and set) and the status line.
#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "jobenv/jclpnt.h"
#include "jobenv/line.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "jobenv/xit.h"
#include "main/program.h"
#include "packing/clones.h"
#include "recfile/field.h"
#include "recfile/reader.h"
#include "recformat/label.h"

namespace {

constexpr std::int64_t nff = 3;         // units handed to the binding
constexpr std::int64_t maxx = 12672;    // data capacity of ibuf, words
constexpr std::int64_t max2 = 193;      // values of one output record (g)
constexpr std::int64_t kMaxLev = 100;   // levels accepted
constexpr std::int64_t kMaxF = 633600;  // complex values of one set (f)

// The work storage of the run, fixed for its whole length: the input fields
// of one set (f, complex values as real/imaginary pairs) and the values of
// one output record (g), side by side; the record buffer; the levels.
struct Lcm {
  std::array<double, 2 * kMaxF> f;
  std::array<double, max2> g;
};
Lcm lcm;
std::array<std::int64_t, kLabelWords + maxx> ibuf;  // record buffer
std::array<std::int64_t, kMaxLev> lev;

// Ends the run on input the storage cannot hold: one line naming the record
// (its label, as the reader's lines show it) and the limit, then the status
// line. `tail` is the text after "WAVAMP: ".
[[noreturn]] void refuse(const unitio::Line& tail, std::int64_t code) {
  unitio::Line text;
  text.text("  WAVAMP: ").text(tail.view());
  lblxit(ibuf, text.view(), "WAVAMP", code);
}

// Twice the modulus of a coefficient, in this order: s = sqrt(re * re +
// im * im), then s + s. Both ways of making the amplitudes go through it.
inline double twice_modulus(double re, double im) {
  const double s = std::sqrt(re * re + im * im);
  return s + s;
}

// g[j] for the coefficient of latitude j, whose real part is c[j * stride]
// and imaginary part the word after it.
WAVAMP_VECTOR_CLONES
void amplitude(const double* __restrict c, std::int64_t stride, std::int64_t nlat,
               double* __restrict g) {
  for (std::int64_t j = 0; j < nlat; ++j) g[j] = twice_modulus(c[j * stride], c[j * stride + 1]);
}

// The amplitudes of one set, computed level by level as each field is
// unpacked (while it is still in the cache), in the order the records take
// them: the nlat values of wave m, level l (from 0) from
// amp[(m * nlev + l) * (nlat + 1)] on. The one word between rows keeps the
// rows that one latitude's values go to in different cache sets. Computing
// them wave by wave from f instead reads f one row of the field apart for
// every value, and waits for the cache for nearly every one.
alignas(64) std::array<double, 2 * kMaxF + 8192> amp;

// The amplitudes of level l's field fl (lm waves by nlat latitudes) into
// amp, through twice_modulus() as amplitude(). Kept out of line so that every
// operation lies between the calls that hold and test the traps.
WAVAMP_VECTOR_CLONES __attribute__((noinline)) void level_amplitudes(
    const double* __restrict fl, std::int64_t lm, std::int64_t nlat, std::int64_t nlev,
    std::int64_t l, double* __restrict out) {
  const std::int64_t row = nlev * (nlat + 1);
  for (std::int64_t j = 0; j < nlat; ++j) {
    const double* c = fl + 2 * j * lm;
    double* o = out + l * (nlat + 1) + j;
    for (std::int64_t m = 0; m < lm; ++m) o[m * row] = twice_modulus(c[2 * m], c[2 * m + 1]);
  }
}

#if defined(WAVAMP_AVX2_LOOPS)
// level_amplitudes with AVX2 written out, four latitudes by four waves at a
// time: two loads of a latitude's four coefficients, their real and
// imaginary parts apart, twice_modulus() on four values (the same products,
// sum, root and doubling), then a transpose in registers so that each wave's
// four values are one store into its row. Storing the values one by one, a
// row apart, took twice the time the roots take. The waves and latitudes
// beyond the last whole tile go through twice_modulus() one by one.
__attribute__((target("avx2"), noinline)) void level_amplitudes_avx2(
    const double* __restrict fl, std::int64_t lm, std::int64_t nlat, std::int64_t nlev,
    std::int64_t l, double* __restrict out) {
  const std::int64_t row = nlev * (nlat + 1);
  const std::int64_t lm4 = lm - lm % 4;
  const std::int64_t nlat4 = nlat - nlat % 4;
  // The waves beyond the last whole tile, for latitudes j to j + count - 1.
  const auto rest = [&](std::int64_t j, std::int64_t count, std::int64_t from) {
    for (std::int64_t k = j; k < j + count; ++k) {
      const double* c = fl + 2 * k * lm;
      double* o = out + l * (nlat + 1) + k;
      for (std::int64_t m = from; m < lm; ++m) o[m * row] = twice_modulus(c[2 * m], c[2 * m + 1]);
    }
  };
  for (std::int64_t j = 0; j < nlat4; j += 4) {
    double* o = out + l * (nlat + 1) + j;
    for (std::int64_t m = 0; m < lm4; m += 4) {
      __m256d r[4];  // latitude j + k: waves m, m + 2 | m + 1, m + 3
      for (std::int64_t k = 0; k < 4; ++k) {
        const double* c = fl + 2 * ((j + k) * lm + m);
        const __m256d a = _mm256_loadu_pd(c);      // re, im of waves m, m + 1
        const __m256d b = _mm256_loadu_pd(c + 4);  // and of m + 2, m + 3
        const __m256d re = _mm256_unpacklo_pd(a, b);
        const __m256d im = _mm256_unpackhi_pd(a, b);
        const __m256d s =
            _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(re, re), _mm256_mul_pd(im, im)));
        r[k] = _mm256_add_pd(s, s);
      }
      const __m256d t0 = _mm256_unpacklo_pd(r[0], r[1]);  // m: j, j+1 | m+1: j, j+1
      const __m256d t1 = _mm256_unpackhi_pd(r[0], r[1]);  // m+2 | m+3
      const __m256d t2 = _mm256_unpacklo_pd(r[2], r[3]);  // m: j+2, j+3 | m+1
      const __m256d t3 = _mm256_unpackhi_pd(r[2], r[3]);  // m+2 | m+3
      double* om = o + m * row;
      _mm256_storeu_pd(om, _mm256_permute2f128_pd(t0, t2, 0x20));
      _mm256_storeu_pd(om + row, _mm256_permute2f128_pd(t0, t2, 0x31));
      _mm256_storeu_pd(om + 2 * row, _mm256_permute2f128_pd(t1, t3, 0x20));
      _mm256_storeu_pd(om + 3 * row, _mm256_permute2f128_pd(t1, t3, 0x31));
    }
    rest(j, 4, lm4);
  }
  rest(nlat4, nlat - nlat4, 0);
}
#endif

// level_amplitudes with the floating-point traps held. True when the field
// raised one (an overflowing square, a signalling NaN): the set's records
// are then made the exact way, each record's amplitudes computed just
// before it is written, so that the trap ends the run at the record where
// it belongs, after every record before it.
bool held_level_amplitudes(const double* fl, std::int64_t lm, std::int64_t nlat, std::int64_t nlev,
                           std::int64_t l) {
  fenv_t env;
  feholdexcept(&env);
#if defined(WAVAMP_AVX2_LOOPS)
  // The sanitizer build takes the plain loop, so the suite runs both.
  if (have_avx2()) {
    level_amplitudes_avx2(fl, lm, nlat, nlev, l, amp.data());
  } else {
    level_amplitudes(fl, lm, nlat, nlev, l, amp.data());
  }
#else
  level_amplitudes(fl, lm, nlat, nlev, l, amp.data());
#endif
  const bool raised = fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != 0;
  fesetenv(&env);
  return raised;
}

}  // namespace

void wavamp() {
  std::int64_t nf = nff;
  jclpnt(nf, 1, 2, 6);
  unitio::rewind_unit(1);
  unitio::rewind_unit(2);
  // The output starts empty: a run that writes no record (no waves, or an
  // input that ends before its first set is complete) must not leave an
  // earlier run's records behind as if they were its own.
  unitio::endfile_unit(2);

  std::int64_t nlev = 0;
  filev(lev, nlev, ibuf, 1);
  if (nlev < 1 || nlev > kMaxLev) xit("WAVAMP", -1);
  unitio::rewind_unit(1);

  const std::int64_t lm = ibuf[kDim1];
  const std::int64_t nlat = ibuf[kDim2];
  // The dimensions of the first data record shape every set: the field of a
  // level takes nwds = lm x nlat complex values of f. Checked before
  // anything is read into f: a negative nwds (its fields would lie before
  // f), a set larger than f, and more waves than f holds coefficients (a
  // wave count no field can have) are refused; a field of no values is
  // read like any other.
  const auto set_too_large = [&] {
    refuse(unitio::Line()
               .num(nlev)
               .text(" LEVELS OF ")
               .num(lm)
               .text(" x ")
               .num(nlat)
               .text(" VALUES, ROOM FOR ")
               .num(kMaxF),
           -4);
  };
  if (lm > kMaxF || lm < -kMaxF) set_too_large();
  if (lm != 0 && nlat != 0) {
    if ((lm < 0) != (nlat < 0)) refuse(unitio::Line().text("NEGATIVE DIMENSION"), -2);
    if (nlat > kMaxF || nlat < -kMaxF || lm * nlat > kMaxF / nlev) set_too_large();
  }
  const std::int64_t nwds = lm * nlat;

  const std::int64_t kfour = nc4to8("FOUR");
  const std::int64_t kfcov = nc4to8("FCOV");
  const std::int64_t ktrip = nc4to8("TRIP");
  const std::int64_t kzonl = nc4to8("ZONL");

  std::int64_t nzxs = 0;
  std::int64_t npack = 0;
  const std::span<double> f(lcm.f);
  const std::span<double> g(lcm.g);
  // The amplitudes are computed ahead when there are records to make and
  // their rows fit amp (the limits above see to it); otherwise every set is
  // made the exact way.
  const bool ahead = lm > 0 && nlat > 0 && nlat <= max2 &&
                     lm * nlev * (nlat + 1) <= static_cast<std::int64_t>(amp.size());
  for (;;) {
    bool exact = false;  // a field of the set raises a trap in the amplitude
    // One set: the field of level l at f[2 * (l - 1) * nwds] on. Each record
    // is unpacked by its own dimensions into what is left of f, so it can
    // never be written beyond f; one of other dimensions is then refused.
    for (std::int64_t l = 1; l <= nlev; ++l) {
      bool ok = false;
      getfld2(1, f.subspan(static_cast<std::size_t>(2 * (l - 1) * nwds)), kfour, -1, -1, -1, ibuf,
              maxx, ok);
      if (!ok) {
        unitio::Line line;
        line.text("0").num(nzxs, 5).text("  CROSS-SECTION(S) MADE");
        unitio::write_line(unitio::kStdout, line.view());
        xit("WAVAMP", 0);
      }
      if (ibuf[kDim1] != lm || ibuf[kDim2] != nlat) {
        refuse(unitio::Line()
                   .text("DIMENSIONS DIFFER FROM ")
                   .num(lm)
                   .text(" x ")
                   .num(nlat)
                   .text(" OF THE FIRST RECORD"),
               -5);
      }
      if (nzxs == 0) npack = std::min<std::int64_t>(ibuf[kNpack], 2);
      if (!ahead || held_level_amplitudes(f.data() + 2 * (l - 1) * nwds, lm, nlat, nlev, l - 1)) {
        exact = true;
      }
    }

    // The cross-sections of the set, wave after wave, level after level.
    // A record holds one value per latitude, and g holds max2 of them.
    if (lm > 0 && nlat > max2) {
      refuse(unitio::Line().num(nlat).text(" LATITUDES, ROOM FOR ").num(max2), -3);
    }
    for (std::int64_t m = 1; m <= lm; ++m) {
      for (std::int64_t l = 1; l <= nlev; ++l) {
        const double* c = f.data() + 2 * ((m - 1) + (l - 1) * nwds);
        const std::int64_t stride_c = 2 * lm;
        // The record's values: g, or when the amplitudes were made ahead
        // their row in amp, which the pack may overwrite as it would g.
        std::span<double> values = g;
        if (exact) amplitude(c, stride_c, nlat, g.data());
        const std::int64_t name = ibuf[kName];
        if (m == 1 || name == kfcov || name == ktrip) {
          // The amplitudes are computed first in every case (ahead, or just
          // above), so that a square that overflows ends the run even here;
          // the barrier keeps the compiler from dropping them as overwritten.
          asm volatile("" ::: "memory");
          for (std::int64_t j = 0; j < nlat; ++j) g.data()[j] = c[j * stride_c];
        } else if (!exact) {
          values = std::span<double>(amp).subspan(
              static_cast<std::size_t>(((m - 1) * nlev + (l - 1)) * (nlat + 1)),
              static_cast<std::size_t>(nlat));
        }
        setlab(ibuf, kzonl, m - 1, name, lev[static_cast<std::size_t>(l - 1)], nlat, 1, 0, npack);
        putfld2(2, values, ibuf, max2);
      }
      ++nzxs;
    }
  }
}
