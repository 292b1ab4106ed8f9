// Stand-in for the cinematics entry point that the hunk calls, until cinematics exist.
// It gives the answer of a part that is not there. Delete it when cinematics land.
#include "common/core/common.h"
#include "common/core/neighbours.h"

// ---- goes when the cinematics land: none play
void CIN_StopAll(void) {}
