// Writes, in the format of cubes, every integer up to INT_MAX that lies within
// r of a cube and passes the cube test, trying each one in turn.  r is wider
// than any run that cubes lists, so this is the part of the full list near
// the cubes, found without any search.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

int main()
{
    const long long r = 400;
    for (long long c = 0, i = 0; i <= INT_MAX; ++i) {
        if (i > c * c * c + r) {
            ++c;
            i = std::max(i, c * c * c - r);
            if (i > INT_MAX)
                break;
        }
        volatile float k = static_cast<float>(std::cbrt(static_cast<double>(i)));
        if (k == static_cast<int>(k))
            std::printf("%lld ", i);
    }
    return std::fflush(stdout) != 0;
}
