// Stand-ins for the client programs' input on Windows, which is not built yet: the
// game window takes no keys or mouse.
#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/core/sys_window.h"
#include "win32/window/win_window.h"

int gw_active = 1;

void IN_Init(void) {}
void IN_Shutdown(void) {}
void IN_Frame(void) {}
char *WIN_GetClipboardText(void) { return nullptr; }
