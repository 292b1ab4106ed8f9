// Stand-ins for the console entry point that the
// printing call, until those parts exist. Each gives the answer of a part that is not
// there. Delete each one when its part provides it.
#include "common/core/common.h"
#include "common/core/neighbours.h"

// ---- goes when the in-game console lands: there is none to print to
void Con_Print(const char *text) { (void)text; }
