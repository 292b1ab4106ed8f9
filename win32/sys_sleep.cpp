// Sleeping between frames: a dedicated server with nothing running waits for the first
// window message or the first packet.
#include <windows.h>

#include "common/core/sys.h"
#include "common/net/net.h"

void Sys_Sleep(int msec) {
  if (msec == 0) {
    return;
  }
  if (msec > 0) {
    Sleep((DWORD)msec);
    return;
  }
  for (;;) {
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 300, QS_ALLINPUT) == WAIT_OBJECT_0) {
      return;
    }
    if (NET_Sleep(10000) == 0) {
      return;
    }
  }
}
