// Key events and characters on their way to the console, the user-interface module,
// the client game module, the chat line or the command bound to the key; the key
// catcher that decides which.
#include <cstring>

#include "client/cl_local.h"
#include "common/core/keys.h"

namespace {

int keyCatchers;

// The client game module's entries that key handling calls.
constexpr int kCGameKeyEvent = 6;
constexpr int kCGameEventHandling = 8;
// The menus UI entry 7 opens.
constexpr int kMenuMain = 1;
constexpr int kMenuInGame = 2;

void CL_UIKeyEvent(int key, int down) {
  if (uivm) VM_Call(uivm, 2, UI_KEY_EVENT, key, down);
}

void CL_CGameKeyEvent(int key, int down) {
  if (cgvm) VM_Call(cgvm, 2, kCGameKeyEvent, key, down);
}

void CL_ToggleConsoleAndRelease(void) {
  Con_ToggleConsole_f();
  Key_ClearStates();
}

void CL_EscapeEvent(void) {
  if (CL_MapDownloadInProgress()) {
    Com_DL_Cleanup();
  }
  if (keyCatchers & CATCH_CONSOLE) {
    CL_ToggleConsoleAndRelease();
  }
  if (keyCatchers & CATCH_MESSAGE) {
    Con_ChatKeyEvent(K_ESCAPE);
    return;
  }
  if (keyCatchers & CATCH_CGAME) {
    Key_SetCatcher(keyCatchers & ~CATCH_CGAME);
    if (cgvm) VM_Call(cgvm, 1, kCGameEventHandling, 0);
    return;
  }
  if (keyCatchers & CATCH_UI) {
    CL_UIKeyEvent(K_ESCAPE, 1);
    return;
  }
  if (cls.state == CONN_ACTIVE && !clc.demoplaying) {
    if (uivm) VM_Call(uivm, 1, UI_SET_ACTIVE_MENU, kMenuInGame);
    return;
  }
  if (cls.state == CONN_DISCONNECTED) {
    return;
  }
  Cmd_Clear();
  Cvar_Set("com_errorMessage", "");
  if (cls.state == CONN_CINEMATIC) {
    SCR_EndClientCinematic();
  } else if (!CL_DisconnectIfRunning(false)) {
    CL_FlushMemory();
  }
  if (uivm) VM_Call(uivm, 1, UI_SET_ACTIVE_MENU, kMenuMain);
}

}  // namespace

int Key_GetCatcher(void) { return keyCatchers; }

void Key_SetCatcher(int catcher) {
  // whatever held a key must see it released before the keys go elsewhere
  if (catcher != keyCatchers) {
    Key_ClearStates();
  }
  keyCatchers = catcher;
}

void Key_ClearStates(void) {
  anykeydown = 0;
  for (int i = 0; i < MAX_KEYS; i++) {
    if (keys[i].down) {
      CL_KeyEvent(i, false, 0);
    }
    keys[i].down = 0;
    keys[i].repeats = 0;
  }
}

void Key_ExecuteBinding(int key, bool down, int time) {
  const char *binding = Key_GetBinding(key);
  if (!binding || !binding[0]) {
    return;
  }
  char buf[MAX_STRING_CHARS];
  Y_strncpyz(buf, binding, sizeof(buf));
  char *p = buf;
  while (*p) {
    while (*p && *p <= ' ') p++;
    char *end = strchr(p, ';');
    char *next = end ? end + 1 : p + strlen(p);
    if (end) *end = 0;
    if (p[0] == '+') {
      // a held command gets its release with the same key and the time of each
      char cmd[MAX_STRING_CHARS];
      Com_sprintf(cmd, sizeof(cmd), "%c%s %d %d\n", down ? '+' : '-', p + 1, key, time);
      Cbuf_AddText(cmd);
    } else if (down) {
      Cbuf_AddText(p);
      Cbuf_AddText("\n");
    }
    p = next;
  }
}

void CL_KeyUpEvent(int key, int time) {
  keys[key].down = 0;
  keys[key].repeats = 0;
  if (anykeydown > 0) anykeydown--;
  if (key == K_CONSOLE || key == K_PRINT || (key == K_ESCAPE && keys[K_SHIFT].down)) {
    return;
  }
  // whatever catches keys, a held "+" command is always ended
  if (cls.state != CONN_DISCONNECTED) {
    Key_ExecuteBinding(key, false, time);
  }
  if ((keyCatchers & CATCH_UI) && uivm) {
    CL_UIKeyEvent(key, 0);
  } else if ((keyCatchers & CATCH_CGAME) && cgvm) {
    CL_CGameKeyEvent(key, 0);
  }
}

void CL_KeyEvent(int key, bool down, unsigned time) {
  // key numbers come from the platform and from replayed journals: check them
  if (key < 0 || key >= MAX_KEYS) {
    Com_DPrintf("CL_KeyEvent: key %i out of range\n", key);
    return;
  }
  if (!down) {
    CL_KeyUpEvent(key, (int)time);
    return;
  }
  keys[key].down = 1;
  keys[key].repeats++;
  if (keys[key].repeats == 1) anykeydown++;

  if (key == K_CONSOLE) {
    CL_ToggleConsoleAndRelease();
    return;
  }
  if (keys[K_SHIFT].down) {
    if (key == K_ESCAPE) {
      CL_ToggleConsoleAndRelease();
      return;
    }
    if (key == K_PRINT) {
      Cbuf_ExecuteText(EXEC_APPEND, "screenshotBMP\n");
      return;
    }
  } else if (key == K_PRINT) {
    Cbuf_ExecuteText(EXEC_APPEND, "screenshotBMP clipboard\n");
    return;
  }
  // any key skips a cinematic as Escape does
  if ((key < 128 || key == K_MOUSE1) && cls.state == CONN_CINEMATIC && keyCatchers == 0 &&
      Cvar_VariableIntegerValue("com_cameraMode") == 0) {
    Cvar_Set("nextdemo", "");
    key = K_ESCAPE;
  }
  if (key == K_ESCAPE) {
    CL_EscapeEvent();
    return;
  }
  if (keyCatchers & CATCH_CONSOLE) {
    Con_KeyEvent(key);
  } else if (keyCatchers & CATCH_UI) {
    CL_UIKeyEvent(key, 1);
  } else if (keyCatchers & CATCH_CGAME) {
    CL_CGameKeyEvent(key, 1);
  } else if (keyCatchers & CATCH_MESSAGE) {
    Con_ChatKeyEvent(key);
  } else if (cls.state == CONN_DISCONNECTED) {
    Con_KeyEvent(key);
  } else {
    Key_ExecuteBinding(key, true, (int)time);
  }
}

void CL_CharEvent(int ch) {
  if (ch == 127) {  // delete arrives as a key
    return;
  }
  if (keyCatchers & CATCH_CONSOLE) {
    Field_CharEvent(&g_consoleField, ch);
  } else if (keyCatchers & CATCH_UI) {
    CL_UIKeyEvent(ch + 1024, 1);
  } else if (keyCatchers & CATCH_MESSAGE) {
    Field_CharEvent(&chatField, ch);
  } else if (cls.state == CONN_DISCONNECTED) {
    Field_CharEvent(&g_consoleField, ch);
  }
}
