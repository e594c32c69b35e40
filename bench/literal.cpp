// The list the slow way, for comparison with cubes: every integer from 0 to
// the bound is tried with the cube test in turn and written with the stream.
#include <cmath>
#include <iostream>

int main()
{
    int n = 0;
    std::cin >> n;
    for (int i = 0; i <= n; ++i) {
        float k = static_cast<float>(std::cbrt(static_cast<double>(i)));
        if (k == static_cast<int>(k)) // NOLINT(bugprone-narrowing-conversions): exact here
            std::cout << i << " ";
        if (i == n) // i cannot step past INT_MAX
            break;
    }
}
