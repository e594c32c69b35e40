// cubes: read an integer bound n from standard input and write, in
// increasing order, every integer i from 0 to n whose cube root, rounded to
// single precision, is a whole number, each followed by one space.  Below
// 210^3 - 1 these are the cubes; from there on single precision can no longer
// tell some neighbours of a cube from the cube, and they are listed too.
//
// Why a few thousand cube roots are enough: the root of i rounds to the float
// c exactly when it lies between the midpoints from c to its two float
// neighbours, so the numbers listed for a whole c form one unbroken run
// around c^3, at most a few hundred wide and far from the next cube's run;
// a whole rounded root can only come from one of these runs.  No cube root of
// a 32-bit integer lies within several double ulps of such a midpoint, so
// cbrt's small error never changes the test's answer.  The program cubes the
// two midpoints to place each run's ends, settles them with the test itself
// and writes the run.

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

int main()
{
    // A stream that cannot be read or written ends the program with a
    // diagnostic and status 1.
    auto fail = [](const char* what) {
        std::fprintf(stderr, "cubes: %s error: %s\n", what, std::strerror(errno));
        std::exit(1);
    };

    // The bound is read as a formatted int: white space skipped, an optional
    // sign, decimal digits up to the first other character.  A letter or a
    // lone sign reads as 0, and out-of-range values clamp to INT_MIN/INT_MAX.
    // End of input before any number leaves no bound, so nothing is listed.
    int n = 0;
    const bool none = (std::cin >> std::ws).eof();
    if (!none)
        std::cin >> n;
    if (std::ferror(stdin))
        fail("read");
    if (none)
        return 0;

    // The list is built here and handed to an unbuffered stdout, so that each
    // block of up to a pipe's size goes out in one write.
    static char buf[1 << 16];
    std::size_t len = 0;
    auto put = [&] {
        if (std::fwrite(buf, 1, len, stdout) != len)
            fail("write");
        len = 0;
    };
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    // The test: i's cube root, rounded to float.  volatile keeps k in memory,
    // so it is rounded even where the x87 unit would hold it wider.
    auto root = [](long long i) -> float {
        volatile float k = static_cast<float>(std::cbrt(static_cast<double>(i)));
        return k;
    };

    // "000 " to "999 ", for the last three digits of a number and its space.
    static constexpr auto last3 = [] {
        std::array<std::array<char, 4>, 1000> t{};
        for (int j = 0; j < 1000; ++j)
            t[j] = {char('0' + j / 100), char('0' + j / 10 % 10), char('0' + j % 10), ' '};
        return t;
    }();

    // 64-bit arithmetic: the last run tried, around 1291^3, lies past INT_MAX.
    for (int c = 0;; ++c) {
        const float k = static_cast<float>(c);
        // The midpoints are exact in double; their cubes are within 2^-21 of
        // the true ends, so a guessed end is at most one out.
        const double below = (k + static_cast<double>(std::nextafter(k, 0.0f))) / 2,
                     above = (k + static_cast<double>(std::nextafter(k, HUGE_VALF))) / 2;
        auto lo = static_cast<long long>(std::ceil(below * below * below));
        auto hi = static_cast<long long>(std::floor(above * above * above));
        while (root(lo - 1) == k)
            --lo;
        while (root(lo) != k)
            ++lo;
        if (lo > n)
            break;
        while (root(hi + 1) == k)
            ++hi;
        while (root(hi) != k)
            --hi;
        hi = std::min<long long>(hi, n);

        // Below 1000 only single cubes are listed.  Above, the numbers of a
        // run share all but their last three digits a thousand at a time, so
        // those are formatted once and the last three come from a table: this
        // takes a seventh of the time of std::to_chars on every number.
        for (long long i = lo; i <= hi;) {
            // room for a thousand numbers, and for the last copy of head to
            // run 8 bytes past its number
            if (sizeof buf - len < 1000 * 12 + 8)
                put();
            if (i < 1000) {
                len = std::to_chars(buf + len, buf + sizeof buf, i).ptr - buf;
                buf[len++] = ' ';
                ++i;
                continue;
            }
            const long long end = std::min(hi, i / 1000 * 1000 + 999);
            char head[16] = {};
            const auto width = std::to_chars(head, head + sizeof head, i / 1000).ptr - head;
            char* p = buf + len;
            for (auto j = i % 1000; i <= end; ++i, ++j, p += width + 4) {
                std::memcpy(p, head, 8);
                std::memcpy(p + width, last3[j].data(), 4);
            }
            len = p - buf;
        }
    }
    put();
    if (std::fclose(stdout) != 0)
        fail("write");
    return 0;
}
