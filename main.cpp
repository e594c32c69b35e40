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
// between 0 and |h|, whichever the sign of h.  So the numbers whose root
// rounds to c are exactly the run
//     c^3 + 1 - ceil(3c^2 d/2)  ...  c^3 + floor(3c^2 u/2),
// and these ends are exact in any floating-point precision: 3c^2 < 2^24 and
// the spacings are powers of two.  A listed number's root rounds to some
// whole c, so the runs of c = 0, 1, 2, ... hold every listed number, in
// order, and nothing else.
//
// The program checks each run with the test itself: both ends and c^3 must
// pass, the numbers just outside must fail.  No cube root of a 32-bit integer
// lies within 8 double ulps of a rounding bound (the nearest, at 512^3 - 12
// and 1024^3 - 96, are 8.0000004 ulps from one), so a cbrt that good passes
// every check.  Where a cbrt does not (a skewed one, or an x87 unit set to 24
// bits), the program tries the test on every number of a wide neighbourhood
// of the run instead, writes just what passes there, and goes on to the next
// cube.

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#endif
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

// A stream that cannot be read or written ends the program with a
// diagnostic and status 1.
[[noreturn]] void fail(const char* what)
{
#ifdef _WIN32
    // The C runtime reports a pipe whose reader has gone as EINVAL; the
    // system's own error tells it.  Microsoft's list of system error codes
    // gives each one's text alone, and its pages on WriteFile and on pipes
    // say only that the write fails, so when Windows reports which is not
    // documented: ERROR_BROKEN_PIPE ("The pipe has been ended") and
    // ERROR_NO_DATA ("The pipe is being closed") are made EPIPE as well, and
    // ERROR_PIPE_NOT_CONNECTED ("No process is on the other end of the
    // pipe") is what wine reports, which the tests see.
    const auto os = _doserrno;
    if (os == ERROR_BROKEN_PIPE || os == ERROR_NO_DATA || os == ERROR_PIPE_NOT_CONNECTED)
        errno = EPIPE;
#endif
    std::fprintf(stderr, "cubes: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

// The bound, read from the characters next() returns (EOF at the end) by the
// rules of a formatted int read: white space skipped, an optional sign,
// decimal digits up to the first other character.  No digits (a letter, a
// lone sign) read as 0, and out-of-range values clamp to INT_MIN/INT_MAX.
// Input that ends before any number gives no bound.  This is done by hand
// because the start-up of the C++ streams alone took a tenth of a whole run,
// timed side by side on the code released as 1.0.0.
template <class Next> std::optional<int> read_bound(Next next)
{
    int ch = next();
    while (ch == ' ' || (ch >= '\t' && ch <= '\r'))
        ch = next();
    if (ch == EOF)
        return std::nullopt;
    const bool minus = ch == '-';
    if (ch == '-' || ch == '+')
        ch = next();
    long long n = 0; // held at 2^31 at most: enough to clamp either way
    for (; ch >= '0' && ch <= '9'; ch = next())
        n = std::min(n * 10 + (ch - '0'), 1LL << 31);
    return static_cast<int>(minus ? std::max<long long>(-n, INT_MIN) : std::min<long long>(n, INT_MAX));
}

// The test: i's cube root, rounded to float.  volatile keeps k in memory, so
// it is rounded even where the x87 unit would hold it wider.
float root(long long i)
{
    volatile float k = static_cast<float>(std::cbrt(static_cast<double>(i)));
    return k;
}

// Whether cbrt is too coarse for any run to be trusted.  An x87 unit set to
// 24 bits, as other code in a 32-bit process may set it, computes the root at
// float precision, and gives itself away by returning a float for the root of
// 2.  (volatile: the root must be taken here, not when compiling.)
bool coarse_cbrt()
{
    volatile double two = 2;
    const volatile double root2 = std::cbrt(two);
    return static_cast<float>(root2) == root2;
}

// The run of c: the numbers lo ... hi whose cube root rounds to the float c,
// its ends exact as the header comment says.  64-bit: the run of 1291, the
// first past INT_MAX, is worked out too.
struct Run {
    long long lo, hi;
};

Run run_of(long long c)
{
    const float k = static_cast<float>(c);
    const double d = k - std::nextafter(k, 0.0F), u = std::nextafter(k, HUGE_VALF) - k;
    const long long cube = c * c * c;
    const double w = 3.0 * static_cast<double>(c * c) / 2;
    // 0 has no float spacing below it that the expansion could use.
    return {c > 0 ? cube + 1 - static_cast<long long>(std::ceil(w * d)) : 0,
        cube + static_cast<long long>(std::floor(w * u))};
}

// Whether the test agrees with the run of c where a cbrt that is off would
// show it: both ends and c^3 pass, the numbers just outside fail.
bool agrees(long long c, Run run)
{
    const float k = static_cast<float>(c);
    return root(run.lo) == k && root(run.lo - 1) != k && root(run.hi) == k && root(run.hi + 1) != k
        && root(c * c * c) == k;
}

// "000 " to "999 ", the last three digits of a number and its space.
constexpr auto tails = [] {
    std::array<std::array<char, 4>, 1000> t{};
    for (int j = 0; j < 1000; ++j)
        t[j] = {char('0' + j / 100), char('0' + j / 10 % 10), char('0' + j % 10), ' '};
    return t;
}();

// The list, built in a buffer and handed to an unbuffered stdout a block at
// a time.  A block is at most buffer_size bytes, which older Windows
// consoles must take in one write: they refuse a single write near 64 KB.
class Output {
public:
    // i and its space.
    void number(long long i)
    {
        make_room(number_room);
        len = std::to_chars(buf + len, buf + sizeof buf, i).ptr - buf;
        buf[len++] = ' ';
    }

    // The numbers i ... end of one thousand, all 1000 or more: they share
    // all but their last three digits, which are formatted once, the last
    // three coming from tails.  Timed side by side on the code that was
    // released as 1.0.0, this took a seventh of the time of std::to_chars on
    // every number.
    void same_thousand(long long i, long long end)
    {
        char head[16] = {};
        const auto width = std::to_chars(head, head + sizeof head, i / 1000).ptr - head;
        make_room(static_cast<std::size_t>((end - i + 1) * (width + 4) + copy_overrun));
        char* p = buf + len;
        for (auto j = i % 1000; i <= end; ++i, ++j, p += width + 4) {
            // All copy_overrun bytes of head, whatever its width: a
            // fixed-size copy is one move.  With fewer than four digits it
            // runs 4 - width bytes past the number's slot, into the next
            // slot (which the next copy writes again) or into the
            // copy_overrun bytes asked for.
            std::memcpy(p, head, copy_overrun);
            std::memcpy(p + width, tails[j].data(), 4);
        }
        len = p - buf;
    }

    // Writes what is left and closes stdout, so that a late failure is
    // reported too.  As for any filter, a stdout that was never written to
    // may be closed, or not open at all, without error.
    void close()
    {
        flush();
        if (std::fclose(stdout) != 0 && written)
            fail("write error");
    }

private:
    // The room a block asks for: a number and its space take 11 bytes at
    // most, and the largest block is a thousand of them (with a head of 7
    // digits, 2147483 at most) and the head copy's overrun.
    static constexpr std::size_t number_room = 11, copy_overrun = 8,
                                 largest_block = 1000 * number_room + copy_overrun;

    // Writes the buffer out unless size more bytes fit.  Blocks filled this
    // close took a quarter fewer writes than keeping room for a thousand
    // numbers, and ran measurably faster, on the code released as 1.1.0.
    void make_room(std::size_t size)
    {
        if (sizeof buf - len < size)
            flush();
#ifdef __SANITIZE_ADDRESS__
        // Under AddressSanitizer the bytes past the room asked for are off
        // limits until the next call, so that a block that asks for too
        // little is caught wherever it falls in the buffer, not only at its
        // end (which the members after buf would hide).
        ASAN_UNPOISON_MEMORY_REGION(buf, sizeof buf);
        ASAN_POISON_MEMORY_REGION(buf + len + size, sizeof buf - len - size);
#endif
    }

    void flush()
    {
        if (std::fwrite(buf, 1, len, stdout) != len)
            fail("write error");
        written = written || len > 0;
        len = 0;
    }

    static constexpr std::size_t buffer_size = 1 << 15;
    char buf[buffer_size];
    // An empty buffer must hold the largest block, or the block overruns it.
    static_assert(sizeof buf >= largest_block);
    std::size_t len = 0;
    bool written = false;
};

// from ... to, all of which pass.
void write_run(Output& out, long long from, long long to)
{
    for (; from <= to && from < 1000; ++from)
        out.number(from);
    for (long long end = 0; from <= to; from = end + 1) {
        end = std::min(to, from / 1000 * 1000 + 999);
        out.same_thousand(from, end);
    }
}

// Those of from ... to that pass, each tried in turn.
void write_passing(Output& out, long long from, long long to)
{
    for (; from <= to; ++from)
        if (const float r = root(from); r == std::trunc(r))
            out.number(from);
}

} // namespace

int main()
{
    // Output buffers the list itself, so stdout is unbuffered and each block
    // goes out in one write.  C allows this only before any other use.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
#ifdef _WIN32
    // The list holds no newline, so binary mode writes the same bytes; text
    // mode would cut each block into writes of 2 KiB.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const std::optional<int> n = read_bound([] { return std::getchar(); });
    if (std::ferror(stdin) != 0)
        fail("read error");
    if (!n)
        return 0;

    // A run that the test does not agree with is not trusted: each number
    // within neighbourhood_widths run widths of it is tried instead.  The
    // farthest passing numbers measured lie three widths out (the x87 unit at
    // 24 bits with glibc's cbrt; one with Windows'), so neighbourhood_widths
    // is a margin over that, and the tests hold it with a cbrt that passes
    // numbers five widths out.  next is the first number that no run or
    // neighbourhood has covered yet.
    constexpr long long neighbourhood_widths = 8;
    const bool coarse = coarse_cbrt();
    Output out;
    for (long long c = 0, next = 0;; ++c) {
        const Run run = run_of(c);
        const bool trusted = !coarse && agrees(c, run);
        const long long reach = trusted ? 0 : neighbourhood_widths * (run.hi - run.lo + 1);
        const long long from = std::max(next, run.lo - reach), to = std::min<long long>(run.hi + reach, *n);
        if (from > *n)
            break;
        if (trusted)
            write_run(out, from, to);
        else
            write_passing(out, from, to);
        next = std::max(next, to + 1);
    }
    out.close();
    return 0;
}
