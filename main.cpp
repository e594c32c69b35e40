// cubes: read an integer bound n from standard input and write, in
// increasing order, every integer i from 0 to n whose cube root, rounded to
// single precision, is a whole number, each followed by one space.  Below
// 210^3 - 1 these are the cubes; from there on single precision can no longer
// tell some neighbours of a cube from the cube, and they are listed too.
//
// Why a few thousand cube roots are enough: the root of i rounds to the float
// c exactly when (c - d/2)^3 <= i <= (c + u/2)^3, d and u being the float
// spacings below and above c.  Expanded, (c + h)^3 = c^3 + 3c^2 h + 3c h^2 + h^3:
// 3c^2 h is a multiple of h, and for 1 <= c < 2048 the rest lies strictly
// between 0 and |h|, whichever the sign of h.  So the run of c is exactly
//     c^3 + 1 - ceil(3c^2 d/2)  ...  c^3 + floor(3c^2 u/2),
// and these are exact in any floating-point precision: 3c^2 < 2^24 and the
// spacings are powers of two.  Each run is at most a few hundred wide and far
// from the next, so every listed number lies in one.  The program checks
// each run with the test itself: both ends and c^3 must pass, the numbers
// just outside must fail.  No cube root of a 32-bit integer lies within
// several double ulps of a rounding bound, so an accurate cbrt always passes
// this check.  Where a cbrt does not (a skewed one, or an x87 unit set to 24
// bits), the program tries the test on every number of a wide neighbourhood
// of the run instead: it then writes just what the test passes, and ends.

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

int main()
{
    // The list is built in buf below and handed to an unbuffered stdout, so
    // that each block goes out in one write.  C allows this only before any
    // other use of the stream.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
#ifdef _WIN32
    // The list holds no newline, so binary mode writes the same bytes; text
    // mode would cut each block into writes of 2 KiB.
    _setmode(_fileno(stdout), _O_BINARY);
#endif

    // A stream that cannot be read or written ends the program with a
    // diagnostic and status 1.
    auto fail = [](const char* what) {
#ifdef _WIN32
        // The C runtime reports a pipe whose reader has gone as EINVAL.
        const auto os = _doserrno;
        if (os == ERROR_BROKEN_PIPE || os == ERROR_NO_DATA || os == ERROR_PIPE_NOT_CONNECTED)
            errno = EPIPE;
#endif
        std::fprintf(stderr, "cubes: %s error: %s\n", what, std::strerror(errno));
        std::exit(1);
    };

    // The bound is read by the rules of a formatted int read: white space
    // skipped, an optional sign, decimal digits up to the first other
    // character.  No digits (a letter, a lone sign) read as 0, and
    // out-of-range values clamp to INT_MIN/INT_MAX.  End of input before any
    // number leaves no bound, so nothing is listed.  This is done by hand
    // because the start-up of the C++ streams alone took a tenth of a whole
    // run, timed side by side.
    int ch = std::getchar();
    while (ch == ' ' || (ch >= '\t' && ch <= '\r'))
        ch = std::getchar();
    const bool none = ch == EOF, minus = ch == '-';
    if (ch == '-' || ch == '+')
        ch = std::getchar();
    long long n = 0; // held at 2^31 at most: enough to clamp either way
    for (; ch >= '0' && ch <= '9'; ch = std::getchar())
        n = std::min(n * 10 + (ch - '0'), 1LL << 31);
    n = minus ? std::max<long long>(-n, INT_MIN) : std::min<long long>(n, INT_MAX);
    if (std::ferror(stdin) != 0)
        fail("read");
    if (none)
        return 0;

    static char buf[1 << 16];
    std::size_t len = 0;
    auto put = [&] {
        if (std::fwrite(buf, 1, len, stdout) != len)
            fail("write");
        len = 0;
    };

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

    // The check of a run trusts cbrt to a few double ulps.  An x87 unit set
    // to 24 bits, as other code in a 32-bit process may set it, computes the
    // root at float precision, and gives itself away by returning a float for
    // the root of 2; then no run is trusted and every neighbourhood is tried.
    // (volatile: the root must be taken here, not when compiling.)
    volatile double two = 2;
    const volatile double root2 = std::cbrt(two);
    const bool coarse = static_cast<float>(root2) == root2;

    // 64-bit arithmetic: the last run tried, around 1291^3, lies past INT_MAX.
    // next is the first number that no run has settled yet.
    for (long long c = 0, next = 0;; ++c) {
        const float k = static_cast<float>(c);
        const double d = k - std::nextafter(k, 0.0F), u = std::nextafter(k, HUGE_VALF) - k;
        const long long cube = c * c * c;
        const double w = 3.0 * static_cast<double>(c * c) / 2;
        // 0 has no float spacing below it that the expansion could use.
        const long long lo = c > 0 ? cube + 1 - static_cast<long long>(std::ceil(w * d)) : 0,
                        hi = cube + static_cast<long long>(std::floor(w * u));
        // An end is settled when it passes and the number beyond it fails.
        auto settled = [&](long long end, int out) { return root(end) == k && root(end + out) != k; };
        const bool run = !coarse && settled(lo, -1) && settled(hi, 1) && root(cube) == k;
        // Otherwise each number in eight run widths around the run is tried;
        // with the x87 unit at 24 bits, the farthest that pass lie three
        // widths out.
        const long long reach = run ? 0 : 8 * (hi - lo + 1);
        const long long last = std::min<long long>(hi + reach, n);
        long long i = std::max(next, lo - reach);
        if (i > n)
            break;
        next = std::max(next, last + 1);

        // Numbers below 1000 and those tried one by one are formatted alone.
        // Above, the numbers of a run share all but their last three digits a
        // thousand at a time, so those are formatted once and the last three
        // come from a table: this takes a seventh of the time of
        // std::to_chars on every number.
        while (i <= last) {
            // room for a thousand numbers, and for the last copy of head to
            // run 8 bytes past its number
            if (sizeof buf - len < 1000 * 12 + 8)
                put();
            if (i < 1000 || !run) {
                const float r = run ? k : root(i);
                if (r == std::trunc(r)) {
                    len = std::to_chars(buf + len, buf + sizeof buf, i).ptr - buf;
                    buf[len++] = ' ';
                }
                ++i;
                continue;
            }
            const long long end = std::min(last, i / 1000 * 1000 + 999);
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
