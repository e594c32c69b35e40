// Sets the x87 unit to 24-bit precision before main runs, as other code in a
// 32-bit Windows process may leave it: the cube root is then computed at
// float precision.  (MinGW's -mpc32 has no effect on the Windows runtime.)
#include <float.h>

namespace {
const unsigned int control = _control87(_PC_24, _MCW_PC);
} // namespace
