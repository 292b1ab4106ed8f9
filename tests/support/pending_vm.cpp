// Weak stand-ins the virtual-machine tests need until their owners land them; any
// real definition replaces these at link time.
#include <cstdlib>
#include <cstring>

#include "common/core/common.h"

__attribute__((weak)) void NET_Sleep(int) {}
