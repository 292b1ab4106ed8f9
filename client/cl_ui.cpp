// The user-interface module: starting and stopping it, the entry calls the engine
// makes, and the system calls through which it reaches the engine.
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "client/cl_browser.h"
#include "client/cl_local.h"
#include "common/core/keys.h"
#include "common/core/sys.h"
#include "common/files/files.h"
#include "sound/sound.h"

// Turns each numbered request of the module into an engine call, with CL_InitUI creating the
// module and CL_ShutdownUI ending it. Bytecode requests enter at CL_UISystemCall; native ones pass
// through CL_UISystemCallNative, which packs their arguments into the same array. There each
// address goes through a helper that converts it and, where a length is known, checks the span.
// All of them depend on this shared pointer, which tells the two kinds of module apart and locates
// the bytecode's memory. It is null before creation and after shutdown, so the entry calls test it
// first.
virtualMachine_t *uivm;

namespace {


// Also false when there is no module at all.
bool CL_UINative(void) { return uivm && uivm->entryPoint; }

// A module address: 0 stays none; a bytecode address is masked into the segment.
void *CL_UIPointer(intptr_t address) {
  if (!address || !uivm || CL_UINative()) {
    return (void *)address;
  }
  // The mask bounds the start address alone; spans with a length go through CL_UIBuffer. With a
  // mask of 0xffff, address 0x12345 becomes offset 0x2345.
  return uivm->dataBase + ((uint32_t)address & uivm->dataMask);
}

const char *CL_UIText(const char *routine, intptr_t address) {
  const char *text = (const char *)CL_UIPointer(address);
  // Com_Error does not return from a drop, so callers can use the result without testing it.
  if (!text) {
    Com_Error(ERR_DROP, "%s: NULL text", routine);
  }
  return text;
}

void *CL_UIRecord(const char *routine, intptr_t address, int64_t length);
void *CL_UIRecordOptional(const char *routine, intptr_t address, int64_t length);

// A module buffer of length bytes; native modules pass engine pointers and are trusted.
// The error names the routine the module called.
char *CL_UIBuffer(const char *routine, intptr_t address, int64_t length) {
  if (!CL_UINative()) {
    // The length arrives in 64 bits and must fit 32 before the casts, or a huge one would be cut
    // down to a small one and pass the range check.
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
  // A bytecode address of 0 is not refused here: it names the first byte of the segment, whereas
  // CL_UIPointer turns it into null.
  return (char *)(uivm->dataBase + ((uint32_t)address & uivm->dataMask));
}

// A text buffer: the string services treat a size below 1 as the engine's own mistake.
char *CL_UITextBuffer(const char *routine, intptr_t address, int32_t size) {
  // Tested before the buffer, so a bad size is reported as such and not as a bounds error.
  if (size < 1) {
    Com_Error(ERR_DROP, "%s: bufferSize == %i", routine, size);
  }
  return CL_UIBuffer(routine, address, size);
}

void CL_UIExecuteText(int32_t mode, const char *text) {
  // The restart and disconnect commands match by their beginning, so "vid_restart fast" is caught
  // too, while quit must be the whole text.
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
  // Filled locally and copied out as bytes, because the module's address need not be aligned. The
  // memset gives padding and unused text a defined value before the whole record goes to the
  // module.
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

// Records the engine reads or writes field by field (numbers, vectors, entities) must
// be aligned as their fields are; a bytecode module's address can be any byte.
void *CL_UIRecord(const char *routine, intptr_t address, int64_t length) {
  char *record = CL_UIBuffer(routine, address, length);
  // Fields are taken to need four-byte alignment: 0x1004 passes and 0x1002 is refused. Native
  // addresses are not tested.
  if (!CL_UINative() && ((uint32_t)address & 3)) {
    Com_Error(ERR_DROP, "%s: misaligned address 0x%x", routine, (unsigned)(uint32_t)address);
  }
  return record;
}
// A record the module may leave out (0 = none).
void *CL_UIRecordOptional(const char *routine, intptr_t address, int64_t length) {
  return address ? CL_UIRecord(routine, address, length) : nullptr;
}

// Copies a text into a module buffer of size bytes (nothing for a size below 1).
void CL_UICopyText(const char *routine, intptr_t address, int32_t size, const char *text) {
  // Returns before the address is looked at, so a module passing no room gets no error even with a
  // bad address.
  if (size < 1) {
    return;
  }
  Y_strncpyz(CL_UIBuffer(routine, address, size), text ? text : "", size);
}

intptr_t CL_UIConfigstring(int32_t index, intptr_t address, int32_t size) {
  // An index out of range leaves the module's buffer untouched, unlike an unset string below,
  // which empties it. Both return 0.
  if (index < 0 || index >= MAX_CONFIGSTRINGS) {
    return 0;
  }
  const int offset = cl.gameState.stringOffsets[index];
  // Offset 0 stands for a string that was never set. The upper limit keeps the read inside
  // stringData.
  if (offset <= 0 || offset >= MAX_GAMESTATE_CHARS) {
    if (size > 0) {
      CL_UICopyText("CL_GetConfigString", address, size, "");
    }
    return 0;
  }
  CL_UICopyText("CL_GetConfigString", address, size, cl.gameState.stringData + offset);
  return 1;
}

intptr_t CL_UIClipboard(intptr_t address, int32_t size) {
  char *text = Sys_GetClipboardText();
  CL_UICopyText("GetClipboardData", address, size, text ? text : "");
  // The clipboard text is a zone allocation that belongs to this function, so it is released once
  // the copy is made.
  if (text) {
    Z_Free(text);
  }
  return 0;
}

intptr_t CL_UIStringToAdr(intptr_t textAddress, intptr_t outAddress) {
  char *out = CL_UIBuffer("NET_StringToAdr", outAddress, sizeof(netadr_t));
  // Parsed into an aligned local and copied out as bytes, since outAddress may be unaligned. The
  // copy is made on failure too, and the result tells the module whether to use it.
  netadr_t adr;
  memset(&adr, 0, sizeof(adr));
  const int result = NET_StringToAdr(CL_UIText("NET_StringToAdr", textAddress), &adr, ADR_IP);
  memcpy(out, &adr, sizeof(adr));
  return result;
}

// Formatting with a variable-argument list only a native module can hand over.
intptr_t CL_UIFormat(intptr_t *args) {
  if (!CL_UINative()) {
    Com_Error(ERR_DROP, "UI_Q_VSNPRINTF: not available to a bytecode module");
  }
  char *dest = (char *)args[1];
  // The size comes by address and as 64 bits, unlike the plain 32-bit sizes of the other calls.
  const int64_t *size = (const int64_t *)args[2];
  const char *format = (const char *)args[3];
  // The upper limit makes the cast to int below lossless; any missing pointer also gives 0 and
  // writes nothing.
  if (!dest || !size || !format || !args[4] || *size < 1 || *size > 0x7fffffff) {
    return 0;
  }
  va_list ap;
  // The list is passed by address. Formatting consumes a copy, so the module's own list stays
  // where it was.
  va_copy(ap, *(va_list *)args[4]);
  const int n = Y_vsnprintf(dest, (int)*size, format, ap);
  va_end(ap);
  return n;
}

intptr_t CL_UISendPacket(int32_t side, int32_t length, intptr_t data, intptr_t addressText) {
  // Lengths the packet limit does not allow are dropped quietly, before the buffer check could
  // raise an error.
  if (length < 0 || length > MAX_PACKETLEN) {
    return 0;
  }
  // the whole span must lie in the module's memory: never engine bytes on the wire
  const void *bytes = CL_UIBuffer("NET_SendPacket", data, length);
  netadr_t to;
  // An address that does not resolve sends nothing. The return is 0 either way, so the module
  // cannot tell.
  if (!NET_StringToAdr(CL_UIText("NET_SendPacket", addressText), &to, ADR_IP)) {
    return 0;
  }
  // Side 1 sends from the server's socket; every other value sends from the client's.
  NET_SendPacket(side == 1 ? NETSRC_SERVER : NETSRC_CLIENT, length, bytes, &to);
  return 0;
}

// Lets a module ask by name for the number of an optional call. It returns 1 for a known name and
// writes the number as decimal text, or returns 0 and leaves the buffer alone.
intptr_t CL_UIExtensionNumber(intptr_t buffer, int32_t size, intptr_t nameAddress) {
  const char *routine = "trap_GetValue";
  // With no room the module can still ask whether the name is known; only the number is not
  // written.
  char *dest = size > 0 ? CL_UIBuffer(routine, buffer, size) : nullptr;
  const char *name = CL_UIText(routine, nameAddress);
  int number = 0;
  if (!Y_stricmp(name, "trap_R_AddRefEntityToScene2")) {
    number = UI_R_ADDREFENTITYTOSCENE2;
  } else if (!Y_stricmp(name, "trap_R_AddLinearLightToScene_YXR") && re.AddLinearLightToScene) {
    number = UI_R_ADDLINEARLIGHTTOSCENE;
  }
  if (!number) {
    return 0;
  }
  if (dest) {
    Com_sprintf(dest, size, "%i", number);
  }
  return 1;
}

intptr_t CL_UISystemCallNative(intptr_t callNum, ...) {
  // Ten slots hold the call number and up to nine arguments, which UI_R_DRAWSTRETCHPIC uses in
  // full.
  intptr_t args[10];
  va_list ap;
  va_start(ap, callNum);
  VM_PackDllArgs(args, 10, callNum, ap);
  va_end(ap);
  return CL_UISystemCall(args);
}

}  // namespace

// args[0] is the call number and the arguments follow from args[1]. Calls without a result return
// 0. Floats travel both ways as the bit pattern of a 32-bit word, so they are reinterpreted and
// not converted.
intptr_t CL_UISystemCall(intptr_t *args) {
  const unsigned privateFlag = uivm ? (unsigned)uivm->privateFlag : 0;
// Keeps the low 32 bits as a signed value, whatever the width of the slot.
#define VMI(x) ((int32_t)args[x])
#define VMF(x) VM_WordFloat(args[x])
// Checks a whole three-float vector for range and alignment before the engine reads it; VMW does
// the same for vectors the engine writes.
#define VMV(x) ((const float *)CL_UIRecord("CL_UISystemCalls", args[x], sizeof(vec3_t)))
#define VMW(x) ((float *)CL_UIRecord("CL_UISystemCalls", args[x], sizeof(vec3_t)))
  switch (args[0]) {
    case UI_ERROR: {
      // A missing text is accepted here, so the module's error is still raised, with an empty
      // message. Com_Error does not return, so control never runs on into the next case.
      const char *text = (const char *)CL_UIPointer(args[1]);
      Com_Error(ERR_DROP, "%s", text ? text : "");
    }
    case UI_PRINT: {
      const char *text = (const char *)CL_UIPointer(args[1]);
      // Printing through "%s" keeps percent signs in the module's text from being taken as format
      // directives.
      Com_Printf("%s", text ? text : "");
      return 0;
    }
    case UI_MILLISECONDS:
      return Sys_Milliseconds();
    case UI_CVAR_SET:
      // The name is required, but the value goes through CL_UIPointer, so a 0 arrives as null.
      Cvar_SetSafe(CL_UIText("Cvar_SetSafe", args[1]), (const char *)CL_UIPointer(args[2]));
      return 0;
    case UI_CVAR_VARIABLEVALUE: {
      const char *name = CL_UIText("Cvar_VariableValue", args[1]);
      return VM_FloatWord(Cvar_VariableValue(name));
    }
    case UI_CVAR_VARIABLESTRINGBUFFER: {
      const char *routine = "Cvar_VariableStringBuffer";
      char *buffer = CL_UITextBuffer(routine, args[2], (int32_t)args[3]);
      Cvar_VariableStringBufferSafe(CL_UIText(routine, args[1]), buffer, (int32_t)args[3],
                                    CVAR_PRIVATE);
      return 0;
    }
    case UI_CVAR_SETVALUE:
      Cvar_SetValueSafe(CL_UIText("Cvar_SetValueSafe", args[1]), VM_WordFloat(args[2]));
      return 0;
    case UI_CVAR_RESET:
      Cvar_Reset(CL_UIText("Cvar_Reset", args[1]));
      return 0;
    case UI_CVAR_CREATE:
      // Creates the cvar without a module-side record; UI_CVAR_REGISTER below is the call that can
      // link one.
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
    case UI_FS_FOPENFILE:
      // Files are opened under the owner H_Y3UI, and the later file calls name the same owner.
      // CL_ShutdownUI closes by it whatever the module left open.
      return FS_VM_OpenFile(CL_UIText("FS_FOpenFile", args[1]),
                            (fileHandle_t *)CL_UIRecordOptional("FS_FOpenFile", args[2],
                                                          sizeof(int32_t)),
                            (fsMode_t)VMI(3), H_Y3UI);
    case UI_FS_READ:
      // A negative length is ignored here; passed on, it would make CL_UIBuffer raise an error.
      if (VMI(2) < 0) return 0;
      // The number of bytes read is not passed back: the module gets 0 in every case.
      FS_VM_ReadFile(CL_UIBuffer("FS_Read", args[1], VMI(2)), VMI(2), VMI(3), H_Y3UI);
      return 0;
    case UI_FS_WRITE:
      if (VMI(2) < 0) return 0;
      FS_VM_WriteFile(CL_UIBuffer("FS_Write", args[1], VMI(2)), VMI(2), VMI(3), H_Y3UI);
      return 0;
    case UI_FS_FCLOSEFILE:
      FS_VM_CloseFile(VMI(1), H_Y3UI);
      return 0;
    case UI_FS_GETFILELIST:
      if (VMI(4) < 1) return 0;
      return FS_GetFileList(CL_UIText("FS_GetFileList", args[1]),
                            CL_UIText("FS_GetFileList", args[2]),
                            CL_UIBuffer("FS_GetFileList", args[3], VMI(4)), VMI(4));
    case UI_FS_SEEK:
      return FS_VM_SeekFile(VMI(1), VMI(2), VMI(3), H_Y3UI);
    case UI_R_REGISTERMODEL:
      return re.RegisterModel(CL_UIText("RE_RegisterModel", args[1]));
    case UI_R_REGISTERSKIN:
      return re.RegisterSkin(CL_UIText("RE_RegisterSkin", args[1]));
    case UI_R_REGISTERSHADERNOMIP:
      return re.RegisterShaderNoMip(CL_UIText("RE_RegisterShaderNoMip", args[1]));
    case UI_R_CLEARSCENE:
      re.StartScene();
      return 0;
    case UI_R_ADDREFENTITYTOSCENE:
    case UI_R_ADDREFENTITYTOSCENE2:
      // Both call numbers land here and differ only in the last flag, which is true for the
      // second.
      re.AddRefEntityToScene(
          (const refEntity_t *)CL_UIRecord("RE_AddRefEntityToScene", args[1], sizeof(refEntity_t)),
          args[0] == UI_R_ADDREFENTITYTOSCENE2 ? qtrue : qfalse);
      return 0;
    case UI_R_ADDPOLYTOSCENE: {
      const int32_t numVerts = VMI(2);
      if (numVerts < 0) return 0;
      // The span is worked out in 64 bits, so a large vertex count cannot wrap to a small length
      // and slip past the range check.
      re.AddPolyToScene(VMI(1), numVerts,
                        (const polyVertex_t *)CL_UIRecord(
                            "RE_AddPolyToScene", args[3], (int64_t)numVerts * sizeof(polyVertex_t)),
                        1);
      return 0;
    }
    case UI_R_ADDLIGHTTOSCENE:
      re.AddLightToScene(VMV(1), VMF(2), VMF(3), VMF(4), VMF(5));
      return 0;
    case UI_R_ADDLINEARLIGHTTOSCENE:
      // Tested again although CL_UIExtensionNumber hides the call when the renderer lacks it,
      // since a module can use the number without asking.
      if (re.AddLinearLightToScene) {
        re.AddLinearLightToScene(VMV(1), VMV(2), VMF(3), VMF(4), VMF(5), VMF(6));
      }
      return 0;
    case UI_R_RENDERSCENE:
      re.RenderScene((const sceneDef_t *)CL_UIRecord("RE_RenderScene", args[1], sizeof(sceneDef_t)));
      return 0;
    case UI_R_SETCOLOR:
      // An address of 0 is allowed and reaches the renderer as null, as the engine's own drawing
      // does when it has finished with a colour.
      re.SetDrawColor((const float *)CL_UIRecordOptional("RE_SetColor", args[1], 4 * sizeof(float)));
      return 0;
    case UI_R_DRAWSTRETCHPIC:
      re.DrawStretchPic(VMF(1), VMF(2), VMF(3), VMF(4), VMF(5), VMF(6), VMF(7), VMF(8), VMI(9));
      return 0;
    case UI_R_MODELBOUNDS:
      re.GetModelBounds(VMI(1), VMW(2), VMW(3));
      return 0;
    case UI_CM_LERPTAG:
      return re.InterpolateTag(
          (tagOrientation_t *)CL_UIRecord("RE_LerpTag", args[1], sizeof(tagOrientation_t)),
          VMI(2), VMI(3), VMI(4), VMF(5), CL_UIText("RE_LerpTag", args[6]));
    case UI_R_REGISTERFONT:
      re.RegisterFont(CL_UIText("RE_RegisterFont", args[1]), VMI(2),
                      (fontGlyphs_t *)CL_UIRecord("RE_RegisterFont", args[3], sizeof(fontGlyphs_t)));
      return 0;
    case UI_R_REMAP_SHADER:
      re.RemapShader(CL_UIText("RE_RemapShader", args[1]), CL_UIText("RE_RemapShader", args[2]),
                     CL_UIText("RE_RemapShader", args[3]));
      return 0;
    case UI_UPDATESCREEN:
      // The module may ask for this several times in one client frame; SCR_UpdateScreen then
      // limits how many are shown.
      SCR_UpdateScreen();
      return 0;
    case UI_S_REGISTERSOUND:
      return S_RegisterSound(CL_UIText("S_RegisterSound", args[1]), VMI(2));
    case UI_S_STARTLOCALSOUND:
      S_PlayLocalSound(VMI(1), VMI(2));
      return 0;
    case UI_S_STOPBACKGROUNDTRACK:
      S_StopBackgroundTrack();
      return 0;
    case UI_S_STARTBACKGROUNDTRACK:
      // Either track name may be left out and is then passed on as null.
      S_PlayBackgroundTrack((const char *)CL_UIPointer(args[1]),
                            (const char *)CL_UIPointer(args[2]));
      return 0;
    case UI_KEY_KEYNUMTOSTRINGBUF:
      // A null name becomes an empty string in CL_UICopyText, so the module's buffer always ends
      // up as valid text when it has room.
      CL_UICopyText("Key_KeynumToStringBuf", args[2], VMI(3), Key_KeyNumberToString(VMI(1)));
      return 0;
    case UI_KEY_GETBINDINGBUF:
      CL_UICopyText("Key_GetBindingBuf", args[2], VMI(3), Key_GetBinding(VMI(1)));
      return 0;
    case UI_KEY_SETBINDING:
      Key_SetBinding(VMI(1), CL_UIText("Key_SetBinding", args[2]));
      return 0;
    case UI_KEY_ISDOWN:
      return Key_IsDown(VMI(1));
    case UI_KEY_GETOVERSTRIKEMODE:
      return Key_GetOverstrikeMode();
    case UI_KEY_SETOVERSTRIKEMODE:
      Key_SetOverstrikeMode(VMI(1) != 0);
      return 0;
    case UI_KEY_CLEARSTATES:
      Key_ClearStates();
      return 0;
    case UI_KEY_GETCATCHER:
      return Key_GetCatcher();
    case UI_KEY_SETCATCHER:
      // the console bit stays the player's
      Key_SetCatcher(VMI(1) | (Key_GetCatcher() & CATCH_CONSOLE));
      return 0;
    case UI_GETGLCONFIG:
      CL_GetGlconfig(args[1]);
      return 0;
    case UI_GETCLIENTSTATE:
      CL_GetClientState(args[1]);
      return 0;
    case UI_GETCLIPBOARDDATA:
      return CL_UIClipboard(args[1], VMI(2));
    case UI_GETCONFIGSTRING:
      return CL_UIConfigstring(VMI(1), args[2], VMI(3));
    case UI_LAN_GETPINGQUEUECOUNT:
      return CL_GetPingQueueCount();
    case UI_LAN_CLEARPING:
      CL_ClearPing(VMI(1));
      return 0;
    case UI_LAN_GETPING: {
      // the ping word may sit at any byte address: it is written as bytes
      char *pingOut = CL_UIBuffer("CL_GetPing", args[4], sizeof(int32_t));
      if (VMI(3) < 1) return 0;
      // Received in an aligned local first, because the engine writes it as an integer; 0 is what
      // the module sees if CL_GetPing leaves it alone.
      int32_t ping = 0;
      CL_GetPing(VMI(1), CL_UIBuffer("CL_GetPing", args[2], VMI(3)), VMI(3), &ping);
      memcpy(pingOut, &ping, sizeof(ping));
      return 0;
    }
    case UI_LAN_GETPINGINFO:
      if (VMI(3) < 1) return 0;
      CL_GetPingInfo(VMI(1), CL_UIBuffer("CL_GetPingInfo", args[2], VMI(3)), VMI(3));
      return 0;
    case UI_CVAR_REGISTER:
      Cvar_Register((vmCvar_t *)CL_UIRecordOptional("Cvar_Register", args[1], sizeof(vmCvar_t)),
                    CL_UIText("Cvar_Register", args[2]), CL_UIText("Cvar_Register", args[3]),
                    VMI(4), privateFlag);
      return 0;
    case UI_CVAR_UPDATE:
      Cvar_Update((vmCvar_t *)CL_UIRecord("Cvar_Update", args[1], sizeof(vmCvar_t)), privateFlag);
      return 0;
    case UI_MEMORY_REMAINING:
      return Hunk_MemoryRemaining();
    case UI_PC_ADD_GLOBAL_DEFINE:
      return CL_PC_AddGlobalDefine(CL_UIText("PC_AddGlobalDefine", args[1]));
    case UI_PC_LOAD_SOURCE:
      return CL_PC_LoadSource(CL_UIText("PC_LoadSource", args[1]));
    case UI_PC_FREE_SOURCE:
      return CL_PC_FreeSource(VMI(1));
    case UI_PC_READ_TOKEN:
      return CL_PC_ReadToken(VMI(1), CL_UIBuffer("PC_ReadToken", args[2], CL_PC_TOKEN_SIZE));
    case UI_PC_SOURCE_FILE_AND_LINE:
      return CL_PC_SourceFileAndLine(
          VMI(1), CL_UIBuffer("PC_SourceFileAndLine", args[2], MAX_YPATH),
          (int32_t *)CL_UIRecord("PC_SourceFileAndLine", args[3], sizeof(int32_t)));
    case UI_REAL_TIME:
      return Com_RealTime((qtime_t *)CL_UIRecordOptional("Com_RealTime", args[1], sizeof(qtime_t)));
    case UI_LAN_GETSERVERCOUNT: {
      int capacity;
      int32_t *count;
      // count is read only when a list was found; an unknown source counts as 0 servers.
      return CL_ServerList(VMI(1), &capacity, &count) ? *count : 0;
    }
    case UI_LAN_GETSERVERADDRESSSTRING: {
      int capacity;
      int32_t *count;
      const serverInfo_t *list = CL_ServerList(VMI(1), &capacity, &count);
      const int32_t n = VMI(2);
      // The index is held against the list's capacity, not the number of servers in use. Anything
      // outside it, or a missing list, gives an empty string.
      CL_UICopyText("LAN_GetServerAddressString", args[3], VMI(4),
                    list && n >= 0 && n < capacity ? NET_AdrToStringWithPort(&list[n].adr) : "");
      return 0;
    }
    case UI_LAN_GETSERVERINFO:
      if (VMI(4) < 1) return 0;
      CL_ServerInfoText(VMI(1), VMI(2), CL_UIBuffer("LAN_GetServerInfo", args[3], VMI(4)),
                        VMI(4));
      return 0;
    case UI_LAN_MARKSERVERVISIBLE:
      CL_MarkServerVisible(VMI(1), VMI(2), VMI(3));
      return 0;
    case UI_LAN_UPDATEVISIBLEPINGS:
      return CL_UpdateVisiblePings(VMI(1));
    case UI_LAN_RESETPINGS:
      CL_ResetServerPings(VMI(1));
      return 0;
    case UI_LAN_LOADCACHEDSERVERS:
      CL_LoadServerCache();
      return 0;
    case UI_LAN_SAVECACHEDSERVERS:
      CL_SaveServerCache();
      return 0;
    case UI_LAN_ADDSERVER:
      return CL_AddServer(VMI(1), CL_UIText("LAN_AddServer", args[2]),
                          CL_UIText("LAN_AddServer", args[3]));
    case UI_LAN_REMOVESERVER:
      CL_RemoveServer(VMI(1), CL_UIText("LAN_RemoveServer", args[2]));
      return 0;
    case UI_CIN_PLAYCINEMATIC:
      Com_DPrintf("UI_CIN_PlayCinematic\n");
      return CIN_PlayCinematic(CL_UIText("CIN_PlayCinematic", args[1]), VMI(2), VMI(3), VMI(4),
                               VMI(5), VMI(6));
    case UI_CIN_STOPCINEMATIC:
      return CIN_StopHandle(VMI(1));
    case UI_CIN_RUNCINEMATIC:
      return CIN_RunCinematic(VMI(1));
    case UI_CIN_DRAWCINEMATIC:
      CIN_DrawFrame(VMI(1));
      return 0;
    case UI_CIN_SETEXTENTS:
      CIN_SetPlacement(VMI(1), VMI(2), VMI(3), VMI(4), VMI(5));
      return 0;
    case UI_LAN_SERVERSTATUS: {
      const int32_t size = VMI(3);
      // A missing buffer or a size below 1 becomes null with size 0, so the two always agree when
      // they reach CL_ServerStatus. The address text may be null as well.
      char *buffer = args[2] && size > 0 ? CL_UIBuffer("LAN_GetServerStatus", args[2], size)
                                         : nullptr;
      return CL_ServerStatus((const char *)CL_UIPointer(args[1]), buffer, buffer ? size : 0);
    }
    case UI_LAN_GETSERVERPING:
      return CL_ServerPing(VMI(1), VMI(2));
    case UI_LAN_SERVERISVISIBLE:
      return CL_ServerIsVisible(VMI(1), VMI(2));
    case UI_LAN_COMPARESERVERS:
      return CL_CompareServers(VMI(1), VMI(2), VMI(3), VMI(4), VMI(5));
    case UI_RESERVED_87:
    case UI_RESERVED_91:
      return 0;
    case UI_NET_STRINGTOADR:
      return CL_UIStringToAdr(args[1], args[2]);
    case UI_Q_VSNPRINTF:
      return CL_UIFormat(args);
    case UI_NET_SENDPACKET:
      return CL_UISendPacket(VMI(1), VMI(2), args[3], args[4]);
    case UI_MEMSET:
      // A negative count turned into size_t would be enormous, so it does nothing and returns the
      // destination, which is also the normal result.
      if (VMI(3) < 0) return args[1];
      memset(CL_UIBuffer("memset", args[1], VMI(3)), VMI(2), (size_t)VMI(3));
      return args[1];
    case UI_MEMCPY: {
      const int32_t n = VMI(3);
      if (n < 0) return args[1];
      if (!CL_UINative() && uivm) {
        // Both spans are checked together for bytecode before either address is converted.
        VM_CheckDataRangePair(uivm, (uint32_t)args[1], (uint32_t)args[2], (uint32_t)n);
      }
      // The spans may overlap; memmove copes with that where memcpy would not.
      memmove(CL_UIBuffer("memcpy", args[1], n), CL_UIBuffer("memcpy", args[2], n), (size_t)n);
      return args[1];
    }
    case UI_STRNCPY: {
      const int32_t n = VMI(3);
      if (n < 0) return args[1];
      char *dest = CL_UIBuffer("strncpy", args[1], n);
      const char *src = CL_UIText("strncpy", args[2]);
      size_t i = 0;
      // Follows strncpy: with n 5, "ab" gives a, b and three zeros, while "abcdef" gives abcde
      // with no terminator.
      for (; i < (size_t)n && src[i]; i++) dest[i] = src[i];
      for (; i < (size_t)n; i++) dest[i] = 0;
      return args[1];
    }
    case UI_SIN:
      return VM_FloatWord(sinf(VMF(1)));
    case UI_COS:
      return VM_FloatWord(cosf(VMF(1)));
    case UI_ATAN2:
      // Computed in double and narrowed at the end, unlike the sine, cosine and root, which use
      // the float functions.
      return VM_FloatWord((float)atan2((double)VMF(1), (double)VMF(2)));
    case UI_SQRT:
      return VM_FloatWord(sqrtf(VMF(1)));
    case UI_FLOOR:
      return VM_FloatWord(CL_ModuleFloor(VMF(1)));
    case UI_CEIL:
      return VM_FloatWord(CL_ModuleCeil(VMF(1)));
    case UI_TRAP_GETVALUE:
      return CL_UIExtensionNumber(args[1], VMI(2), args[3]);
    default:
      Com_Error(ERR_DROP, "Bad UI system trap: %ld", (long)args[0]);
  }
#undef VMI
#undef VMF
#undef VMV
#undef VMW
}

// dest must have room for a whole rendererConfig_t. The renderer's own record is preferred, and
// the client's copy serves when the renderer does not offer one.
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
    // Only a mode that is neither interpreted nor compiled is replaced, so a player's choice
    // between those two still holds on a pure server.
    return VMMODE_COMPILED;
  }
  return (vmMode_t)mode;
}

void CL_InitUI(void) {
  if (re.AllowVertexLighting) {
    re.AllowVertexLighting(qfalse);
  }
  const vmMode_t mode = CL_ModuleMode("vm_ui");
  // The module gets two entry points into the engine: one taking an argument array for bytecode,
  // one taking variable arguments for native code.
  uivm = VM_Create(VM_SLOT_UI, CL_UISystemCall, CL_UISystemCallNative, mode);
  if (!uivm && CL_PureServer() && CL_GameDirRestarting()) {
    // the server's pure list may hide the module during the restart: try without it
    FS_SetPureList("", "");
    uivm = VM_Create(VM_SLOT_UI, CL_UISystemCall, CL_UISystemCallNative, mode);
  }
  if (!uivm) {
    Com_Error(ERR_DROP, "VM_Create on UI failed");
  }
  // Asked before UI_INIT, so a module with an unsupported interface is never initialised.
  const int version = (int)VM_Call(uivm, 0, UI_GETAPIVERSION);
  // Version 4 is accepted beside the current one.
  if (version == 4 || version == UI_API_VERSION) {
    // The argument is 1 when the module starts while a connection is under way, from state 2 up to
    // CONN_PRIMED, and 0 otherwise.
    VM_Call(uivm, 1, UI_INIT, (cls.state >= 2 && cls.state <= CONN_PRIMED) ? 1 : 0);
    return;
  }
  VM_Free(uivm);
  // Cleared before the error, because Com_Error does not return and later code would otherwise
  // call into a freed module.
  uivm = nullptr;
  Com_Error(ERR_DROP, "User Interface is version %d, expected %d", version, UI_API_VERSION);
}

void CL_ShutdownUI(void) {
  // Done even without a module, so the keys are not left directed at a menu that is gone.
  Key_SetCatcher(Key_GetCatcher() & ~CATCH_UI);
  cls.uiStarted = 0;
  if (!uivm) {
    return;
  }
  // uivm stays set during UI_SHUTDOWN because the module's last system calls need it to convert
  // their addresses. It is cleared before the free, leaving no pointer to released memory.
  virtualMachine_t *vm = uivm;
  VM_Call(vm, 0, UI_SHUTDOWN);
  uivm = nullptr;
  VM_Free(vm);
  // Comes after the shutdown call, during which the module may still be using its files.
  FS_VM_CloseFiles(H_Y3UI);
}

// Offers the current console command to the module, which reads the words through UI_ARGC and
// UI_ARGV. False means it was not taken, either because the module declined it or because there is
// none.
bool CL_UIConsoleCommand(void) {
  if (!uivm) {
    return false;
  }
  return VM_Call(uivm, 1, UI_CONSOLE_COMMAND, cls.realtime) != 0;
}
