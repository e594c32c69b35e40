// cubes: read an integer bound n from standard input and write, in
// increasing order, every integer i from 0 to n whose cube root, rounded to
// single precision, is a whole number, each followed by one space.  Below
// 210^3 - 1 these are the cubes; from there on single precision can no longer
// tell some neighbours of a cube from the cube, and they are listed too.
//
// Why only a few thousand roots are taken: the rounded root of i is the whole
// number c exactly when the true root lies within half a float spacing of c,
// so the numbers listed for c form one unbroken run around c^3, at most a few
// hundred wide, while the next cube is thousands to millions away.  No cube
// root of a 32-bit integer comes within several double ulps of the edge of
// such a run, so cbrt's small error never changes the test's answer, and the
// test itself, bisected between the midpoints to the neighbouring cubes,
// finds each run's two ends.  Nothing between two runs can pass.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

int main()
{
    // The bound is read as a formatted int: white space skipped, an optional
    // sign, decimal digits up to the first other character.  A letter or a
    // lone sign reads as 0, and out-of-range values clamp to INT_MIN/INT_MAX.
    // End of input before any number leaves no bound, so nothing is listed.
    int n = 0;
    if ((std::cin >> std::ws).eof())
        return 0;
    std::cin >> n;

    // The list is built here and handed to stdout in whole blocks.
    static char buf[1 << 16];
    std::size_t len = 0;
    auto fail = [] {
        std::fprintf(stderr, "cubes: write error: %s\n", std::strerror(errno));
        std::exit(1);
    };
    auto put = [&] {
        if (std::fwrite(buf, 1, len, stdout) != len)
            fail();
        len = 0;
    };
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    // volatile keeps k in memory, so it is rounded to float even where the
    // x87 unit would otherwise hold it at wider precision.
    auto whole = [](long long i) {
        volatile float k = static_cast<float>(std::cbrt(static_cast<double>(i)));
        return k == static_cast<int>(k);
    };
    // The first i in (a, b] for which whole(i) == in, given that whole(b) == in
    // and that the answer changes only once in (a, b].
    auto first = [&](long long a, long long b, bool in) {
        while (b - a > 1) {
            long long m = a + (b - a) / 2;
            (whole(m) == in ? b : a) = m;
        }
        return b;
    };

    // 64-bit arithmetic: the search around 1290^3 looks past INT_MAX.
    for (long long c = 0;; ++c) {
        long long below = (c - 1) * (c - 1) * (c - 1), cube = c * c * c,
                  above = (c + 1) * (c + 1) * (c + 1);
        // (below + cube) / 2 truncates to 0 for c = 0, leaving an empty search.
        long long lo = first((below + cube) / 2, cube, true);
        if (lo > n)
            break;
        long long hi = std::min<long long>(first(cube, (cube + above + 1) / 2, false) - 1, n);
        for (long long i = lo; i <= hi; ++i) {
            if (sizeof buf - len < 12)
                put();
            len = std::to_chars(buf + len, buf + sizeof buf, i).ptr - buf;
            buf[len++] = ' ';
        }
    }
    put();
    if (std::fclose(stdout) != 0)
        fail();
    return 0;
}
