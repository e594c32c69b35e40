// near_cubes [N [R]]: writes, in the format of cubes, every integer from 0 to
// N (default INT_MAX) that lies within R (default 400) of a cube and passes
// the cube test, trying each one in turn.  400 is wider than any run that
// cubes lists, so by default this is the full list found without any search;
// with R at least N it is the literal loop over every integer.  Standard
// input is not read.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const long long n = argc > 1 ? std::atoll(argv[1]) : INT_MAX;
    const long long r = argc > 2 ? std::atoll(argv[2]) : 400;
    for (long long c = 0, i = 0; i <= n; ++i) {
        if (i > c * c * c + r) {
            ++c;
            i = std::max(i, c * c * c - r);
            if (i > n)
                break;
        }
        volatile float k = static_cast<float>(std::cbrt(static_cast<double>(i)));
        // The test as the literal loop states it: k against its truncation.
        if (k == static_cast<int>(k)) // NOLINT(bugprone-narrowing-conversions): exact here
            std::printf("%lld ", i);
    }
    return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
