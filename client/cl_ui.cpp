// The user-interface module: starting and stopping it, the entry calls the engine
// makes, and the system calls through which it reaches the engine.
#include <cstdarg>
#include <cstring>

#include "client/cl_local.h"
#include "common/core/sys.h"
#include "common/files/files.h"

virtualMachine_t *uivm;

namespace {


bool CL_UINative(void) { return uivm && uivm->entryPoint; }

// A module address: 0 stays none; a bytecode address is masked into the segment.
void *CL_UIPointer(intptr_t address) {
  if (!address || !uivm || CL_UINative()) {
    return (void *)address;
  }
  return uivm->dataBase + ((uint32_t)address & uivm->dataMask);
}

const char *CL_UIText(const char *routine, intptr_t address) {
  const char *text = (const char *)CL_UIPointer(address);
  if (!text) {
    Com_Error(ERR_DROP, "%s: NULL text", routine);
  }
  return text;
}

// A module buffer of length bytes; native modules pass engine pointers and are trusted.
// The error names the routine the module called.
char *CL_UIBuffer(const char *routine, intptr_t address, int64_t length) {
  if (!CL_UINative()) {
    if (length < 0 || length > (int64_t)0xffffffffu ||
        !VM_DataRangeValid(uivm, (uint32_t)address, (uint32_t)length)) {
      Com_Error(ERR_DROP, "%s: program tried to bypass data segment bounds", routine);
    }
  } else if (!address) {
    Com_Error(ERR_DROP, "%s: NULL buffer", routine);
  }
  if (CL_UINative()) {
    return (char *)address;
  }
  return (char *)(uivm->dataBase + ((uint32_t)address & uivm->dataMask));
}

// A text buffer: the string services treat a size below 1 as the engine's own mistake.
char *CL_UITextBuffer(const char *routine, intptr_t address, int32_t size) {
  if (size < 1) {
    Com_Error(ERR_DROP, "%s: bufferSize == %i", routine, size);
  }
  return CL_UIBuffer(routine, address, size);
}

void CL_UIExecuteText(int32_t mode, const char *text) {
  if (mode == EXEC_NOW &&
      (!strncmp(text, "snd_restart", 11) || !strncmp(text, "vid_restart", 11) ||
       !strncmp(text, "disconnect", 10) || !strcmp(text, "quit"))) {
    // these take the module down while it runs; they wait for the buffer instead
    Com_Printf("^3turning EXEC_NOW '%.11s' into EXEC_INSERT\n", text);
    mode = EXEC_INSERT;
  }
  // module text runs without the right to change protected and private cvars
  Cbuf_ExecuteTextSafe((cbufExec_t)mode, text);
}

void CL_GetClientState(intptr_t address) {
  uiClientState_t *state =
      (uiClientState_t *)CL_UIBuffer("CL_GetClientState", address, sizeof(uiClientState_t));
  uiClientState_t s;
  memset(&s, 0, sizeof(s));
  s.connState = cls.state;
  s.connectPacketCount = clc.connectPacketCount;
  s.clientNum = cl.snap.ps.clientNum;
  Y_strncpyz(s.servername, cls.servername, sizeof(s.servername));
  Y_strncpyz(s.updateInfoString, cls.updateInfoString, sizeof(s.updateInfoString));
  Y_strncpyz(s.messageString, clc.serverMessage, sizeof(s.messageString));
  Y_strncpyz(s.serverAddress, NET_AdrToStringWithPort(&clc.serverAddress),
             sizeof(s.serverAddress));
  memcpy(state, &s, sizeof(s));
}

void CL_GetGlconfig(intptr_t address) {
  CL_CopyRendererConfig(CL_UIBuffer("CL_GetGlconfig", address, sizeof(rendererConfig_t)));
}

intptr_t CL_UISystemCallNative(intptr_t callNum, ...) {
  intptr_t args[10];
  va_list ap;
  va_start(ap, callNum);
  VM_PackDllArgs(args, 10, callNum, ap);
  va_end(ap);
  return CL_UISystemCall(args);
}

}  // namespace

intptr_t CL_UISystemCall(intptr_t *args) {
  const unsigned privateFlag = uivm ? (unsigned)uivm->privateFlag : 0;
  switch (args[0]) {
    case UI_ERROR: {
      const char *text = (const char *)CL_UIPointer(args[1]);
      Com_Error(ERR_DROP, "%s", text ? text : "");
    }
    case UI_PRINT: {
      const char *text = (const char *)CL_UIPointer(args[1]);
      Com_Printf("%s", text ? text : "");
      return 0;
    }
    case UI_MILLISECONDS:
      return Sys_Milliseconds();
    case UI_CVAR_SET:
      Cvar_SetSafe(CL_UIText("Cvar_SetSafe", args[1]), (const char *)CL_UIPointer(args[2]));
      return 0;
    case UI_CVAR_VARIABLEVALUE: {
      const char *name = CL_UIText("Cvar_VariableValue", args[1]);
      return CL_FloatWord(Cvar_VariableValue(name));
    }
    case UI_CVAR_VARIABLESTRINGBUFFER: {
      const char *routine = "Cvar_VariableStringBuffer";
      char *buffer = CL_UITextBuffer(routine, args[2], (int32_t)args[3]);
      Cvar_VariableStringBufferSafe(CL_UIText(routine, args[1]), buffer, (int32_t)args[3],
                                    CVAR_PRIVATE);
      return 0;
    }
    case UI_CVAR_SETVALUE:
      Cvar_SetValueSafe(CL_UIText("Cvar_SetValueSafe", args[1]), CL_WordFloat(args[2]));
      return 0;
    case UI_CVAR_RESET:
      Cvar_Reset(CL_UIText("Cvar_Reset", args[1]));
      return 0;
    case UI_CVAR_CREATE:
      Cvar_Register(nullptr, CL_UIText("Cvar_Register", args[1]),
                    CL_UIText("Cvar_Register", args[2]), (int32_t)args[3], privateFlag);
      return 0;
    case UI_CVAR_INFOSTRINGBUFFER: {
      char *buffer = CL_UITextBuffer("Cvar_InfoStringBuffer", args[2], (int32_t)args[3]);
      Cvar_InfoStringBuffer((unsigned)(int32_t)args[1], buffer, (int32_t)args[3]);
      return 0;
    }
    case UI_ARGC:
      return Cmd_Argc();
    case UI_ARGV: {
      char *buffer = CL_UITextBuffer("Cmd_ArgvBuffer", args[2], (int32_t)args[3]);
      Cmd_ArgvBuffer((int32_t)args[1], buffer, (int32_t)args[3]);
      return 0;
    }
    case UI_CMD_EXECUTETEXT:
      CL_UIExecuteText((int32_t)args[1], CL_UIText("Cbuf_ExecuteText", args[2]));
      return 0;
    case UI_UPDATESCREEN:
      SCR_UpdateScreen();
      return 0;
    case UI_GETGLCONFIG:
      CL_GetGlconfig(args[1]);
      return 0;
    case UI_GETCLIENTSTATE:
      CL_GetClientState(args[1]);
      return 0;
    default:
      Com_Error(ERR_DROP, "Bad UI system trap: %ld", (long)args[0]);
  }
}

void CL_CopyRendererConfig(void *dest) {
  if (re.GetRendererConfig) {
    memcpy(dest, re.GetRendererConfig(), sizeof(rendererConfig_t));
  } else {
    memcpy(dest, &cls.glconfig, sizeof(rendererConfig_t));
  }
}

vmMode_t CL_ModuleMode(const char *cvarName) {
  const int mode = Cvar_VariableIntegerValue(cvarName);
  // a pure server's modules run from its checked bytecode, never a native library
  if (CL_PureServer() && mode != VMMODE_INTERPRETED && mode != VMMODE_COMPILED) {
    return VMMODE_COMPILED;
  }
  return (vmMode_t)mode;
}

void CL_InitUI(void) {
  if (re.AllowVertexLighting) {
    re.AllowVertexLighting(qfalse);
  }
  const vmMode_t mode = CL_ModuleMode("vm_ui");
  uivm = VM_Create(VM_SLOT_UI, CL_UISystemCall, CL_UISystemCallNative, mode);
  if (!uivm && CL_PureServer() && CL_GameDirRestarting()) {
    // the server's pure list may hide the module during the restart: try without it
    FS_SetPureList("", "");
    uivm = VM_Create(VM_SLOT_UI, CL_UISystemCall, CL_UISystemCallNative, mode);
  }
  if (!uivm) {
    Com_Error(ERR_DROP, "VM_Create on UI failed");
  }
  const int version = (int)VM_Call(uivm, 0, UI_GETAPIVERSION);
  if (version == 4 || version == UI_API_VERSION) {
    VM_Call(uivm, 1, UI_INIT, (cls.state >= 2 && cls.state <= CONN_PRIMED) ? 1 : 0);
    return;
  }
  VM_Free(uivm);
  uivm = nullptr;
  Com_Error(ERR_DROP, "User Interface is version %d, expected %d", version, UI_API_VERSION);
}

void CL_ShutdownUI(void) {
  Key_SetCatcher(Key_GetCatcher() & ~CATCH_UI);
  cls.uiStarted = 0;
  if (!uivm) {
    return;
  }
  virtualMachine_t *vm = uivm;
  VM_Call(vm, 0, UI_SHUTDOWN);
  uivm = nullptr;
  VM_Free(vm);
  FS_VM_CloseFiles(H_Y3UI);
}

bool CL_UIConsoleCommand(void) {
  if (!uivm) {
    return false;
  }
  return VM_Call(uivm, 1, UI_CONSOLE_COMMAND, cls.realtime) != 0;
}
