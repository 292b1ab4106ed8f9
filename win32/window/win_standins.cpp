// Stand-ins for the client programs' input and sound output on Windows, which are not
// built yet: the game window takes no keys or mouse, and the sound system runs without
// an output device.
#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/core/sys_window.h"
#include "sound/snddma.h"
#include "win32/window/win_window.h"

int gw_active = 1;

void IN_Init(void) {}
void IN_Shutdown(void) {}
void IN_Frame(void) {}
char *WIN_GetClipboardText(void) { return nullptr; }

bool SNDDMA_Init(void) {
  Com_Printf("Sound output is not built for Windows yet\n");
  return false;
}
void SNDDMA_Shutdown(void) {}
int SNDDMA_GetPosition(void) { return 0; }
void SNDDMA_BeginPainting(void) {}
void SNDDMA_FinishPainting(void) {}
void SNDDMA_Activate(void) {}
