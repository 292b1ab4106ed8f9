// Input of the game window. Until mouse and keyboard are read, the window only lets
// SDL take its own events off the display connection.
#include "common/core/sys_window.h"
#include "linux/sdl/glw_local.h"

void IN_Init(void) {}
void IN_Shutdown(void) {}

void WIN_PumpMessages(void) {
  if (!glw_state.videoStarted) {
    return;
  }
  SDL_PumpEvents();
  // Nothing reads them yet; dropping them keeps SDL's queue from filling up.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}
