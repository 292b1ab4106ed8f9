// The test user-interface module (native): it prints one line per entry call so that
// tests read what the engine asked of it, and reads the client state through call 44
// when it draws the connect screen. Two cvars steer it: "ui_testVersion" (the version
// it reports, 0 for 6) and "ui_testFullscreen" (whether its menu covers the screen).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "api/ui_abi.h"
#include "api/vm_abi.h"

static vmDllSystemCall_t ui_entry;

// The engine reads nine argument words after the number: pass them all.
static intptr_t ui_syscall(intptr_t n, intptr_t a = 0, intptr_t b = 0) {
  return ui_entry(n, a, b, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0,
                  (intptr_t)0, (intptr_t)0);
}

static void UI_Print(const char *fmt, int a = 0, int b = 0) {
  char line[256];
  std::snprintf(line, sizeof(line), fmt, a, b);
  ui_syscall(UI_PRINT, (intptr_t)line);
}

static float UI_CvarValue(const char *name) {
  const int32_t bits = (int32_t)ui_syscall(UI_CVAR_VARIABLEVALUE, (intptr_t)name);
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

DV_MODULE_EXPORT void dllEntry(vmDllSystemCall_t syscalls) { ui_entry = syscalls; }

DV_MODULE_EXPORT intptr_t vmMain(int32_t command, int32_t a0, int32_t a1, int32_t a2) {
  (void)a2;
  switch (command) {
    case UI_GETAPIVERSION: {
      const int version = (int)UI_CvarValue("ui_testVersion");
      UI_Print("ui: version\n");
      return version ? version : UI_API_VERSION;
    }
    case UI_INIT:
      UI_Print("ui: init %d\n", a0);
      return 0;
    case UI_SHUTDOWN:
      UI_Print("ui: shutdown\n");
      return 0;
    case UI_KEY_EVENT:
      UI_Print("ui: key %d %d\n", a0, a1);
      return 0;
    case UI_MOUSE_EVENT:
      UI_Print("ui: mouse %d %d\n", a0, a1);
      return 0;
    case UI_REFRESH:
      UI_Print("ui: refresh %d\n", a0);
      return 0;
    case UI_IS_FULLSCREEN:
      UI_Print("ui: fullscreen\n");
      return UI_CvarValue("ui_testFullscreen") != 0.0f;
    case UI_SET_ACTIVE_MENU:
      UI_Print("ui: menu %d\n", a0);
      return 0;
    case UI_CONSOLE_COMMAND:
      UI_Print("ui: command\n");
      return 0;
    case UI_DRAW_CONNECT_SCREEN: {
      static uiClientState_t state;
      ui_syscall(UI_GETCLIENTSTATE, (intptr_t)&state);
      UI_Print("ui: connect screen %d state %d\n", a0, state.connState);
      return 0;
    }
    default:
      UI_Print("ui: entry %d\n", command);
      return 0;
  }
}
