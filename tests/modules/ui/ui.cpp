// The test user-interface module (native): it prints one line per entry call so that
// tests read what the engine asked of it, and reads the client state through call 44
// when it draws the connect screen. Two cvars steer it: "ui_testVersion" (the version
// it reports, 0 for 6) and "ui_testFullscreen" (whether its menu covers the screen).
// The calls of every frame (refresh, full-screen question, connect screen) print only
// with "developer" or "ui_printFrames" set: a player of the sample level reads no
// stream of them.
//
// Its server browser answers three console commands: "ui_browse <source>" shows a list
// (every entry visible, pings reset; -1 closes it), after which each refresh pings the visible
// servers and draws a row per server, green once its ping is known, grey before;
// "ui_servers" prints the list; "ui_savecache" keeps it in the cache file, "ui_loadcache"
// reads it back. "ui_menu"
// reads a menu script through the engine's script calls.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/ui_abi.h"
#include "api/vm_abi.h"

static vmDllSystemCall_t ui_entry;

// The engine reads nine argument words after the number: pass them all.
static intptr_t ui_syscall(intptr_t n, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0,
                           intptr_t d = 0, intptr_t e = 0, intptr_t f = 0, intptr_t g = 0,
                           intptr_t h = 0, intptr_t i = 0) {
  return ui_entry(n, a, b, c, d, e, f, g, h, i);
}

// Floats travel as their bit patterns.
static intptr_t UI_FloatArg(float f) {
  int32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  return (intptr_t)bits;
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

static bool UI_PrintFrames() {
  return UI_CvarValue("developer") != 0.0f || UI_CvarValue("ui_printFrames") != 0.0f;
}

// ---- the server browser ----
static int browseSource = -1;  // -1: no list shown
static int whiteShader;
static const int kRows = 16;
static const int kCatchUI = 2;  // the key catcher's bit for this module

static void UI_Browse(int source) {
  browseSource = source;
  // the browser is a menu: it takes the keys, and the screen refreshes it each frame
  const int catcher = (int)ui_syscall(UI_KEY_GETCATCHER);
  ui_syscall(UI_KEY_SETCATCHER, source >= 0 ? (catcher | kCatchUI) : (catcher & ~kCatchUI));
  ui_syscall(UI_LAN_MARKSERVERVISIBLE, source, -1, 1);
  ui_syscall(UI_LAN_RESETPINGS, source);
  UI_Print("ui: browsing %d servers\n", (int)ui_syscall(UI_LAN_GETSERVERCOUNT, source));
}

static void UI_ListServers(void) {
  const int count = (int)ui_syscall(UI_LAN_GETSERVERCOUNT, browseSource);
  for (int i = 0; i < count; i++) {
    char address[64], info[1024], line[1200];
    ui_syscall(UI_LAN_GETSERVERADDRESSSTRING, browseSource, i, (intptr_t)address,
               sizeof(address));
    ui_syscall(UI_LAN_GETSERVERINFO, browseSource, i, (intptr_t)info, sizeof(info));
    const char *host = std::strstr(info, "\\hostname\\");
    char name[32] = "";
    if (host) {
      host += 10;
      size_t n = 0;
      while (host[n] && host[n] != '\\' && n < sizeof(name) - 1) n++;
      std::memcpy(name, host, n);
      name[n] = 0;
    }
    std::snprintf(line, sizeof(line), "ui: server %d %s ping %d host %s\n", i, address,
                  (int)ui_syscall(UI_LAN_GETSERVERPING, browseSource, i), name);
    ui_syscall(UI_PRINT, (intptr_t)line);
  }
}

// Pings the visible servers and draws one row per server of the list shown.
static void UI_DrawBrowser(void) {
  ui_syscall(UI_LAN_UPDATEVISIBLEPINGS, browseSource);
  const int count = (int)ui_syscall(UI_LAN_GETSERVERCOUNT, browseSource);
  static const float answered[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  static const float waiting[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  for (int i = 0; i < count && i < kRows; i++) {
    const int ping = (int)ui_syscall(UI_LAN_GETSERVERPING, browseSource, i);
    ui_syscall(UI_R_SETCOLOR, (intptr_t)(ping > 0 ? answered : waiting));
    ui_syscall(UI_R_DRAWSTRETCHPIC, UI_FloatArg(8.0f), UI_FloatArg(32.0f + 16.0f * (float)i),
               UI_FloatArg(624.0f), UI_FloatArg(14.0f), UI_FloatArg(0.0f), UI_FloatArg(0.0f),
               UI_FloatArg(1.0f), UI_FloatArg(1.0f), whiteShader);
  }
  ui_syscall(UI_R_SETCOLOR, 0);
}

// ---- menu scripts ----
// The token record the engine fills, as the module declares it.
typedef struct {
  int32_t type;
  int32_t subtype;
  int32_t intValue;
  float floatValue;
  char text[1024];
} uiScriptToken_t;

// "ui_menu <file> [define]": adds the define (when given) for every later source, then
// reads the file through the engine's script calls, printing each token with the file
// and line it was read at.
static void UI_ReadMenu(void) {
  char file[64], define[256], line[1200];
  ui_syscall(UI_ARGV, 1, (intptr_t)file, sizeof(file));
  ui_syscall(UI_ARGV, 2, (intptr_t)define, sizeof(define));
  if (define[0]) {
    UI_Print("ui: define %d\n", (int)ui_syscall(UI_PC_ADD_GLOBAL_DEFINE, (intptr_t)define));
  }
  const int handle = (int)ui_syscall(UI_PC_LOAD_SOURCE, (intptr_t)file);
  UI_Print("ui: source %d\n", handle);
  static uiScriptToken_t token;
  while (handle && ui_syscall(UI_PC_READ_TOKEN, handle, (intptr_t)&token)) {
    char where[64];
    int32_t at = 0;
    ui_syscall(UI_PC_SOURCE_FILE_AND_LINE, handle, (intptr_t)where, (intptr_t)&at);
    std::snprintf(line, sizeof(line), "ui: token %d %s at %s:%d\n", (int)token.type,
                  token.text, where, (int)at);
    ui_syscall(UI_PRINT, (intptr_t)line);
  }
  const int freed = (int)ui_syscall(UI_PC_FREE_SOURCE, handle);
  UI_Print("ui: free %d %d\n", freed, (int)ui_syscall(UI_PC_FREE_SOURCE, handle));
}

// A console command the browser or the menu reader knows; false for any other.
static bool UI_BrowserCommand(void) {
  char name[64], argument[64];
  ui_syscall(UI_ARGV, 0, (intptr_t)name, sizeof(name));
  if (!std::strcmp(name, "ui_menu")) {
    UI_ReadMenu();
    return true;
  }
  if (!std::strcmp(name, "ui_browse")) {
    ui_syscall(UI_ARGV, 1, (intptr_t)argument, sizeof(argument));
    UI_Browse(std::atoi(argument));
    return true;
  }
  if (!std::strcmp(name, "ui_servers")) {
    UI_ListServers();
    return true;
  }
  if (!std::strcmp(name, "ui_loadcache")) {
    ui_syscall(UI_LAN_LOADCACHEDSERVERS);
    UI_Print("ui: cache loaded\n");
    return true;
  }
  if (!std::strcmp(name, "ui_savecache")) {
    ui_syscall(UI_LAN_SAVECACHEDSERVERS);
    UI_Print("ui: cache saved\n");
    return true;
  }
  return false;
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
      browseSource = -1;
      whiteShader = (int)ui_syscall(UI_R_REGISTERSHADERNOMIP, (intptr_t) "white");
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
      if (UI_PrintFrames()) UI_Print("ui: refresh %d\n", a0);
      if (browseSource >= 0) UI_DrawBrowser();
      return 0;
    case UI_IS_FULLSCREEN:
      if (UI_PrintFrames()) UI_Print("ui: fullscreen\n");
      return UI_CvarValue("ui_testFullscreen") != 0.0f;
    case UI_SET_ACTIVE_MENU:
      UI_Print("ui: menu %d\n", a0);
      return 0;
    case UI_CONSOLE_COMMAND:
      UI_Print("ui: command\n");
      return UI_BrowserCommand();
    case UI_DRAW_CONNECT_SCREEN: {
      static uiClientState_t state;
      ui_syscall(UI_GETCLIENTSTATE, (intptr_t)&state);
      if (UI_PrintFrames()) UI_Print("ui: connect screen %d state %d\n", a0, state.connState);
      return 0;
    }
    default:
      UI_Print("ui: entry %d\n", command);
      return 0;
  }
}
