// A differential fuzz target for the reading of the bound: on any bytes,
// cubes' own reader and the C++ library's formatted extraction of a signed
// int, in the classic locale, must agree.  Either the input ends before any
// number (cubes lists nothing), or both read the same value, clamped ones
// included.  A difference prints the input's bytes and aborts, and libFuzzer
// keeps the input as a crash file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>

// The reader is a function of the program's one source file, which is taken
// in whole; its main is renamed, as libFuzzer brings the entry point.
#define main cubes_main
#include "../../main.cpp" // NOLINT(bugprone-suspicious-include)
#undef main

namespace {

std::string outcome(const std::optional<int>& n) { return n ? std::to_string(*n) : "no number"; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t *p = data, *end = data + size;
    const std::optional<int> got = read_bound([&]() -> int { return p < end ? *p++ : EOF; });

    std::istringstream in(std::string(data, end));
    in.imbue(std::locale::classic());
    in >> std::ws;
    std::optional<int> want;
    if (!in.eof()) {
        int n = 0;
        in >> n; // a failed read still stores 0 or the clamped value
        want = n;
    }
    if (got != want) {
        std::fprintf(stderr, "reader: %s, library: %s, for the %zu bytes", outcome(got).c_str(),
            outcome(want).c_str(), size);
        for (std::size_t i = 0; i < size; ++i)
            std::fprintf(stderr, " %02x", data[i]);
        std::fprintf(stderr, "\n");
        std::abort();
    }
    return 0;
}
