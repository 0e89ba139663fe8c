// One include that the target compiling it may not use; the include-rule tests build it against
// each kind of target and expect the compiler not to find the header.
#include QV_FORBIDDEN_HEADER
