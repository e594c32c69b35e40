// A cbrt that counts its calls, linked in place of the math library's with
// -Wl,--wrap=cbrt; the count goes to standard error as the program exits, as
// "cbrt calls: N", so that the tests can hold cubes to the few cube roots its
// method needs.
#include <cstdio>

extern "C" double __real_cbrt(double); // NOLINT(bugprone-reserved-identifier)

namespace {

unsigned long calls = 0;

struct Report {
    ~Report() { std::fprintf(stderr, "cbrt calls: %lu\n", calls); }
} report;

} // namespace

extern "C" double __wrap_cbrt(double x) // NOLINT(bugprone-reserved-identifier)
{
    ++calls;
    return __real_cbrt(x);
}
