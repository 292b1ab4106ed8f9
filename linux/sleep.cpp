// Sleeping between frames. Kept apart from the console so that only callers of
// Sys_Sleep need the network layer's wait.
#include <time.h>

#include <cerrno>

#include "common/core/sys.h"
#include "common/net/net.h"
#include "linux/linux_local.h"

void Sys_Sleep(int msec) {
  if (msec == 0) {
    return;
  }
  if (msec > 0) {
    struct timespec ts = {msec / 1000, (long)(msec % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    return;
  }
  // No time-out: wake for a typed line or a packet, looking at both in turn.
  for (;;) {
    if (Con_InputWaiting()) {
      return;
    }
    if (NET_Sleep(10000) == 0) {
      return;
    }
  }
}
