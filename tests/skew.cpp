// A deliberately wrong cbrt, linked in place of the math library's with
// -Wl,--wrap=cbrt, so that the tests can reach what cubes does when the cube
// test does not behave as its method expects.  SKEW picks the fault:
//   1  every root 9 double ulps too high, more than the margin the method
//      relies on: 512^3 - 12 and 1024^3 - 96 then pass;
//   2  every root off by a pseudo-random amount of up to 600000 ulps, so that
//      the ends of many runs pass or fail at random;
//   3  the roots of every third cube 2^-20 too high, so that those cubes fail;
//   4  for the cubes of 100 to 1023, the number just above the run and the
//      one five run widths above it pass: the run is not trusted, and a
//      search of its neighbourhood must reach that far;
//   5  the root of every negative number 0, and every other root exact: the
//      run of 0 is not trusted (the root of -1, just below it, passes), so
//      its neighbourhood is searched and covers 1 and 8, which the runs of
//      1 and 2 must then not write again.  The list is the exact one.
#include <cmath>
#include <cstdint>
#include <cstring>

// The names are the ones --wrap gives.
extern "C" double __real_cbrt(double); // NOLINT(bugprone-reserved-identifier)

extern "C" double __wrap_cbrt(double x) // NOLINT(bugprone-reserved-identifier)
{
    double r = __real_cbrt(x);
#if SKEW == 5
    if (x < 0)
        r = 0;
#endif
    if (x <= 0)
        return r;
#if SKEW == 1
    for (int j = 0; j < 9; ++j)
        r = std::nextafter(r, HUGE_VAL);
#elif SKEW == 2
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits *= 0x9e3779b97f4a7c15u; // a multiplicative hash of x
    const auto off = static_cast<std::int64_t>((bits >> 32) % 1200001) - 600000;
    std::memcpy(&bits, &r, sizeof bits);
    bits += off; // positive doubles order like their bits: off ulps
    std::memcpy(&r, &bits, sizeof bits);
#elif SKEW == 3
    const double c = std::nearbyint(r);
    if (c * c * c == x && static_cast<long long>(c) % 3 == 0)
        r *= 1 + 0x1p-20;
#elif SKEW == 4
    const double c = std::nearbyint(r);
    if (c >= 100 && c < 1024) {
        // The run's ends, from the float spacings below and above c.
        const auto k = static_cast<float>(c);
        const double d = k - std::nextafter(k, 0.0F), u = std::nextafter(k, HUGE_VALF) - k;
        const double lo = c * c * c + 1 - std::ceil(1.5 * c * c * d),
                     hi = c * c * c + std::floor(1.5 * c * c * u);
        if (x == hi + 1 || x == hi + 5 * (hi - lo + 1))
            r = c;
    }
#elif SKEW != 5
#error SKEW must be 1, 2, 3, 4 or 5
#endif
    return r;
}
