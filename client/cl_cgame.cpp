// The client game module: starting and stopping it, the entries the engine calls, its
// system calls, the snapshots, server commands and user commands it fetches, and the
// server-time clock that decides which moment of the game it draws.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "api/cgame_abi.h"
#include "client/cl_local.h"
#include "common/collision/cm.h"
#include "common/core/sys.h"
#include "common/files/files.h"
#include "sound/sound.h"

// Both kinds of module end in one dispatcher, CL_CGameSystemCall: native code reaches it through a
// varargs wrapper, bytecode with its argument array directly, and addresses in either form are
// resolved by the CG_ helpers. CL_InitCGame takes the connection to CONN_PRIMED, and the first
// active snapshot, met in CL_SetCGameTime, makes it CONN_ACTIVE. From then on CL_SetCGameTime has
// to run before CL_CGameRendering, which hands cl.serverTime to the module. While drawing, the
// module calls back for snapshots, server commands and user commands, which are copied or
// tokenized from rings in cl and clc indexed by masked sequence numbers.
virtualMachine_t *cgvm;

namespace {

// Outlives a single call, because the pieces of one long configstring arrive as separate server
// commands and CL_GetServerCommand adds one piece per call.
char bigConfigString[BIG_INFO_STRING];

bool CL_LocalServerRunning(void) { return com_sv_running && com_sv_running->integer; }

// A native module has an entry point and passes real pointers; a bytecode module passes offsets
// into its data segment. With no module loaded this is false, so the helpers below test cgvm as
// well.
bool CG_Native(void) { return cgvm && cgvm->entryPoint; }

// A module address: 0 stays none; a bytecode address is masked into the segment.
void *CG_Pointer(intptr_t address) {
  if (!address || !cgvm || CG_Native()) {
    return (void *)address;
  }
  // The mask wraps the address instead of refusing it: with a mask of 0xFFFF, address 0x12345
  // becomes offset 0x2345.
  return cgvm->dataBase + ((uint32_t)address & cgvm->dataMask);
}

// For texts the call cannot do without; where a null text is acceptable the dispatcher uses
// CG_Pointer instead.
const char *CG_Text(intptr_t call, intptr_t address) {
  const char *text = (const char *)CG_Pointer(address);
  if (!text) {
    Com_Error(ERR_DROP, "CL_CGameSystemCalls: call %ld passed a NULL text", (long)call);
  }
  return text;
}

// A module record or buffer the call writes or reads whole: checked over every byte,
// since a masked address alone keeps only its first byte inside the segment.
void *CG_Buffer(intptr_t call, intptr_t address, int64_t length) {
  // A native address carries no segment to measure against, so null is the one thing refused here
  // and the length goes unused.
  if (!cgvm || CG_Native()) {
    if (!address) {
      Com_Error(ERR_DROP, "CL_CGameSystemCalls: call %ld passed a NULL buffer", (long)call);
    }
    return (void *)address;
  }
  // The length is 64 bits wide so that a count times a size is judged before it is narrowed.
  // 400,000,000 points of 12 bytes make 4,800,000,000, which is refused here; cut to 32 bits it
  // would pass as 505,032,704.
  if (length < 0 || length > (int64_t)0xffffffffu ||
      !VM_DataRangeValid(cgvm, (uint32_t)address, (uint32_t)length)) {
    Com_Error(ERR_DROP, "CL_CGameSystemCalls: call %ld: program tried to bypass data segment "
              "bounds", (long)call);
  }
  return cgvm->dataBase + ((uint32_t)address & cgvm->dataMask);
}

// A record the module may leave out (0 = none).
void *CG_Optional(intptr_t call, intptr_t address, int64_t length) {
  return address ? CG_Buffer(call, address, length) : nullptr;
}

// n is the text length without its terminator, so n + 1 bytes are checked and copied. "-12" gives
// n = 3, writes four bytes and returns 3, as sprintf would.
intptr_t CG_WriteFormatted(intptr_t call, intptr_t address, const char *text, int n) {
  char *dest = (char *)CG_Buffer(call, address, (int64_t)n + 1);
  memcpy(dest, text, (size_t)n + 1);
  return n;
}

// The module receives a copy: configstrings that change later do not show in it until the module
// asks again or applies the "cs" command itself.
void CL_GetGameState(intptr_t call, intptr_t address) {
  memcpy(CG_Buffer(call, address, sizeof(gameState_t)), &cl.gameState, sizeof(gameState_t));
}

struct cgExtension_t {
  const char *name;
  int number;
};

// Calls a module looks up by name at run time. A number listed here also needs its case in
// CL_CGameSystemCall, or a module that uses the answer ends in the bad trap error.
const cgExtension_t kExtensions[] = {{"trap_R_AddRefEntityToScene2", CG_R_ADDREFENTITYTOSCENE2},
                                     {"trap_R_ForceFixedDLights", CG_R_FORCEFIXEDDLIGHTS},
                                     {"trap_R_AddLinearLightToScene_YXR",
                                      CG_R_ADDLINEARLIGHTTOSCENE},
                                     {"trap_IsRecordingDemo", CG_IS_RECORDING_DEMO}};

// Returns 1 and writes the call number as decimal text when the name is known, otherwise 0 with
// the buffer untouched. The buffer is checked before the name is looked up, so a bad address drops
// even for an unknown name.
intptr_t CL_ExtensionNumber(intptr_t call, intptr_t buffer, int32_t size, intptr_t nameAddress) {
  char *dest = (char *)CG_Buffer(call, buffer, size);
  const char *name = CG_Text(call, nameAddress);
  for (const cgExtension_t &e : kExtensions) {
    if (Y_stricmp(name, e.name)) continue;
    // Offered only when the loaded renderer supplies the function, so a module can fall back to
    // another kind of light.
    if (e.number == CG_R_ADDLINEARLIGHTTOSCENE && !re.AddLinearLightToScene) return 0;
    // With a size of 0 the answer is still 1, which lets a module test for the extension without
    // fetching its number.
    if (size > 0) Com_sprintf(dest, size, "%i", e.number);
    return 1;
  }
  return 0;
}

void CL_ForceFixedDlights(void) {
  cvar_t *mode = Cvar_Get("r_dlightMode", "1", 0);
  Cvar_CheckRange(mode, "1", "2", CV_INTEGER);
}

// Ten slots hold the call number and nine arguments, the most a case below reads (the stretched
// picture and the transformed traces use args[9]). A call with more arguments needs a larger array
// here.
intptr_t CL_CGameSystemCallNative(intptr_t callNum, ...) {
  intptr_t args[10];
  va_list ap;
  va_start(ap, callNum);
  VM_PackDllArgs(args, 10, callNum, ap);
  va_end(ap);
  return CL_CGameSystemCall(args);
}

// One link of a "bcs0", "bcs1", "bcs2" chain; false when the text was too long.
bool CL_AppendBigConfigString(const char *text, bool closeQuote) {
  const size_t have = strlen(bigConfigString);
  // One byte stays reserved for the terminator, and one more for the quote when it is due. With
  // two characters of room left, a two-character text fits as a middle piece but fails as the
  // closing one. On failure nothing has been appended.
  if (have + strlen(text) + (closeQuote ? 1 : 0) > BIG_INFO_STRING - 1) {
    return false;
  }
  Y_strcat(bigConfigString, sizeof(bigConfigString), text);
  if (closeQuote) Y_strcat(bigConfigString, sizeof(bigConfigString), "\"");
  return true;
}

}  // namespace

// Asking for a snapshot newer than the latest is a module error and drops; one that is too old,
// invalid or has lost its entities is an ordinary false, with the module's record left unwritten.
bool CL_GetSnapshot(int snapshotNumber, snapshot_t *snapshot) {
  if (snapshotNumber > cl.snap.messageNum) {
    Com_Error(ERR_DROP, "CL_GetSnapshot: snapshotNumber (%i) > cl.snapshot.messageNum (%i)",
              snapshotNumber, cl.snap.messageNum);
  }
  if (CL_Diff(cl.snap.messageNum, snapshotNumber) >= PACKET_BACKUP) {
    return false;  // left the ring
  }
  // Masking picks the slot, which works only while PACKET_BACKUP is a power of two.
  const clientSnapshot_t *clSnap = &cl.snapshots[snapshotNumber & (PACKET_BACKUP - 1)];
  if (!clSnap->valid) {
    return false;
  }
  // Entities sit in a ring of their own that all snapshots share, so a snapshot still present in
  // its ring can already have lost them.
  if (CL_Diff(cl.parseEntitiesNum, clSnap->parseEntitiesNum) >= MAX_PARSE_ENTITIES) {
    return false;  // its entities were written over
  }
  snapshot->snapFlags = clSnap->snapFlags;
  snapshot->serverCommandSequence = clSnap->serverCommandNum;
  snapshot->ping = clSnap->ping;
  snapshot->serverTime = clSnap->serverTime;
  memcpy(snapshot->areamask, clSnap->areamask, sizeof(snapshot->areamask));
  snapshot->ps = clSnap->ps;
  int count = clSnap->numEntities;
  // The module's array is fixed, so entities past its end are left out and the first ones are
  // kept.
  if (count > MAX_ENTITIES_IN_SNAPSHOT) {
    Com_DPrintf("CL_GetSnapshot: truncated %i entities to %i\n", count, MAX_ENTITIES_IN_SNAPSHOT);
    count = MAX_ENTITIES_IN_SNAPSHOT;
  }
  snapshot->numEntities = count;
  for (int i = 0; i < count; i++) {
    // The run of entities may cross the end of the ring: if the first lies in the last slot, the
    // second is read from slot 0.
    snapshot->entities[i] =
        cl.parseEntities[(clSnap->parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)];
  }
  return true;
}

// True means the command is left tokenized for the module to read through CG_ARGC and CG_ARGV;
// false means there is nothing for it to act on. Some commands are handled here first, and
// "disconnect" ends in an error before the module sees it.
bool CL_GetServerCommand(int serverCommandNumber) {
  const int s = clc.serverCommandSequence;
  if (CL_Diff(s, serverCommandNumber) >= MAX_RELIABLE_COMMANDS) {
    // Playback carries on past a command that has left the ring, while a live connection is
    // dropped, since a missed reliable command would leave the module's state incomplete.
    if (clc.demoplaying) {
      Cmd_Clear();
      return false;
    }
    Com_Error(ERR_DROP, "CL_GetServerCommand: a reliable command was cycled out");
  }
  if (CL_Diff(s, serverCommandNumber) < 0) {
    Com_Error(ERR_DROP, "CL_GetServerCommand: requested a command not received");
  }
  // Recorded before the command is looked at, so stale commands and configstring pieces count as
  // executed too. CL_InitCGame passes this number to a starting module.
  clc.lastExecutedServerCommand = serverCommandNumber;
  const int index = serverCommandNumber & (MAX_RELIABLE_COMMANDS - 1);
  const char *s0 = clc.serverCommands[index];
  Com_DPrintf("serverCommand: %i : %s\n", serverCommandNumber, s0);
  if (clc.serverCommandStale[index]) {
    Cmd_Clear();
    return false;
  }
  const char *text = s0;
  // A second pass happens after "bcs2", when the assembled text replaces the command. "bcs0" began
  // that text with "cs", so the second pass leaves the loop and is handled as a plain "cs".
  for (;;) {
    Cmd_TokenizeString(text);
    const char *cmd = Cmd_Argv(0);
    if (!strcmp(cmd, "disconnect")) {
      if (Cmd_Argc() >= 2) {
        Com_Error(ERR_SERVER_DISCONNECTED, "Server disconnected - %s", Cmd_Argv(1));
      }
      Com_Error(ERR_SERVER_DISCONNECTED, "Server disconnected");
    }
    // The quote opened here stays open until "bcs2" closes it. The commands bcs0 5 ab, bcs1 5 cd
    // and bcs2 5 ef build cs 5 "abcdef"; the index is taken from the first piece alone.
    if (!strcmp(cmd, "bcs0")) {
      Com_sprintf(bigConfigString, sizeof(bigConfigString), "cs %s \"%s", Cmd_Argv(1),
                  Cmd_Argv(2));
      return false;
    }
    if (!strcmp(cmd, "bcs1")) {
      if (!CL_AppendBigConfigString(Cmd_Argv(2), false)) {
        Com_Error(ERR_DROP, "bcs exceeded BIG_INFO_STRING");
      }
      return false;
    }
    if (!strcmp(cmd, "bcs2")) {
      if (!CL_AppendBigConfigString(Cmd_Argv(2), true)) {
        Com_Error(ERR_DROP, "bcs exceeded BIG_INFO_STRING");
      }
      text = bigConfigString;
      continue;
    }
    break;
  }
  const char *cmd = Cmd_Argv(0);
  if (!strcmp(cmd, "cs")) {
    // the text may be the big buffer: keep a copy while the configstring is applied
    char copy[BIG_INFO_STRING];
    Y_strncpyz(copy, text, sizeof(copy));
    CL_ConfigstringModified();
    // Tokenized again so that the module's argument calls see this command, whatever applying the
    // configstring did to the tokenizer.
    Cmd_TokenizeString(copy);
    return true;
  }
  if (!strcmp(cmd, "map_restart")) {
    Con_ClearNotify();
    char copy[BIG_INFO_STRING];
    Y_strncpyz(copy, text, sizeof(copy));
    Cmd_TokenizeString(copy);
    // Empties the user command ring but leaves cl.cmdNumber alone: numbering continues, and
    // commands from before the restart read back as zeros.
    memset(cl.cmds, 0, sizeof(cl.cmds));
    cls.lastVidRestart = Sys_Milliseconds();
    return true;
  }
  // Honoured only when the server runs in this process. The console is closed first and the waits
  // put the screenshot some frames later, so the picture is taken of the game view.
  if (!strcmp(cmd, "clientLevelShot")) {
    if (!CL_LocalServerRunning()) {
      return false;
    }
    Con_Close();
    Cbuf_AddText("wait ; wait ; wait ; wait ; screenshot levelshot\n");
    return true;
  }
  return true;
}

// Number cl.cmdNumber is the newest and may be fetched; a higher one drops, and one that has left
// the ring gives false with the module's record unwritten.
bool CL_GetUserCmd(int cmdNumber, usercmd_t *ucmd) {
  if (cmdNumber > cl.cmdNumber) {
    Com_Error(ERR_DROP, "CL_GetUserCmd: cmdNumber (%i) > cl.cmdNumber (%i)", cmdNumber,
              cl.cmdNumber);
  }
  if (CL_Diff(cl.cmdNumber, cmdNumber) >= CMD_BACKUP) {
    return false;
  }
  *ucmd = cl.cmds[cmdNumber & (CMD_BACKUP - 1)];
  return true;
}

intptr_t CL_CGameSystemCall(intptr_t *args) {
  const intptr_t call = args[0];
  const unsigned privateFlag = cgvm ? (unsigned)cgvm->privateFlag : 0;
// Choosing the accessor decides how a bad argument is treated. VMA lets 0 through as null and
// suits optional texts, VMS drops on null, and VMV and VMW check all three floats of a vector.
#define VMA(x) CG_Pointer(args[x])
#define VMS(x) CG_Text(call, args[x])
#define VMI(x) ((int32_t)args[x])
// A float travels as its bit pattern in an integer word, so it is reinterpreted and not converted:
// 0x3F800000 means 1.0, not 1065353216. Float results go back the same way through VM_FloatWord.
#define VMF(x) VM_WordFloat(args[x])
#define VMV(x) ((const float *)CG_Buffer(call, args[x], sizeof(vec3_t)))
#define VMW(x) ((float *)CG_Buffer(call, args[x], sizeof(vec3_t)))
  switch (call) {
    case CG_PRINT:
      Com_Printf("%s", VMS(1));
      return 0;
    case CG_ERROR:
      // Com_Error leaves this function, which is why no return separates this case from the next.
      Com_Error(ERR_DROP, "%s", VMS(1));
    case CG_MILLISECONDS:
      return Sys_Milliseconds();
    case CG_CVAR_REGISTER:
      // A module may pass 0 for the record when it wants the cvar registered but keeps no copy of
      // its own.
      Cvar_Register((vmCvar_t *)CG_Optional(call, args[1], sizeof(vmCvar_t)), VMS(2), VMS(3),
                    VMI(4), privateFlag);
      return 0;
    case CG_CVAR_UPDATE:
      Cvar_Update((vmCvar_t *)CG_Buffer(call, args[1], sizeof(vmCvar_t)), privateFlag);
      return 0;
    case CG_CVAR_SET:
      Cvar_SetSafe(VMS(1), (const char *)VMA(2));
      return 0;
    case CG_CVAR_VARIABLESTRINGBUFFER:
      // A buffer below one byte cannot hold even a terminator, so the call ends before the address
      // is checked. The argument calls below follow the same rule.
      if (VMI(3) < 1) return 0;
      Cvar_VariableStringBufferSafe(VMS(1), (char *)CG_Buffer(call, args[2], VMI(3)), VMI(3),
                                    CVAR_PRIVATE);
      return 0;
    case CG_ARGC:
      return Cmd_Argc();
    case CG_ARGV:
      if (VMI(3) < 1) return 0;
      Cmd_ArgvBuffer(VMI(1), (char *)CG_Buffer(call, args[2], VMI(3)), VMI(3));
      return 0;
    case CG_ARGS:
      if (VMI(2) < 1) return 0;
      Cmd_ArgsBuffer((char *)CG_Buffer(call, args[1], VMI(2)), VMI(2));
      return 0;
    case CG_FS_FOPENFILE:
      // H_CGAME marks the file as the module's, which lets CL_ShutdownCGame close whatever the
      // module left open.
      return FS_VM_OpenFile(VMS(1), (fileHandle_t *)CG_Optional(call, args[2], sizeof(int32_t)),
                            (fsMode_t)VMI(3), H_CGAME);
    case CG_FS_READ:
      // A negative length is ignored here; passed on to CG_Buffer it would drop a bytecode module.
      if (VMI(2) < 0) return 0;
      FS_VM_ReadFile(CG_Buffer(call, args[1], VMI(2)), VMI(2), VMI(3), H_CGAME);
      return 0;
    case CG_FS_WRITE:
      if (VMI(2) < 0) return 0;
      FS_VM_WriteFile(CG_Buffer(call, args[1], VMI(2)), VMI(2), VMI(3), H_CGAME);
      return 0;
    case CG_FS_FCLOSEFILE:
      FS_VM_CloseFile(VMI(1), H_CGAME);
      return 0;
    case CG_FS_SEEK:
      return FS_VM_SeekFile(VMI(1), VMI(2), VMI(3), H_CGAME);
    case CG_SENDCONSOLECOMMAND:
      Cbuf_AddText(VMS(1));
      return 0;
    case CG_ADDCOMMAND:
      // There is no engine function behind the name; the module acts on it when
      // CL_CGameConsoleCommand calls it.
      Cmd_AddCommand(VMS(1), nullptr);
      return 0;
    case CG_REMOVECOMMAND:
      Cmd_RemoveCommandSafe(VMS(1));
      return 0;
    case CG_SENDCLIENTCOMMAND:
      CL_AddReliableCommand(VMS(1), false);
      return 0;
    case CG_UPDATESCREEN:
      SCR_UpdateScreen();
      return 0;
    case CG_CM_LOADMAP: {
      int checksum;
      CM_LoadMap(VMS(1), true, &checksum);
      return 0;
    }
    case CG_CM_NUMINLINEMODELS:
      return CM_InlineModelCount();
    case CG_CM_INLINEMODEL:
      return CM_InlineModel(VMI(1));
    case CG_CM_TEMPBOXMODEL:
      return CM_BoxModelForBounds(VMV(1), VMV(2), false);
    case CG_CM_TEMPCAPSULEMODEL:
      return CM_BoxModelForBounds(VMV(1), VMV(2), true);
    case CG_CM_POINTCONTENTS:
      return CM_ContentsAtPoint(VMV(1), VMI(2));
    case CG_CM_TRANSFORMEDPOINTCONTENTS:
      return CM_TransformedContentsAtPoint(VMV(1), VMI(2), VMV(3), VMV(4));
    case CG_CM_BOXTRACE:
    case CG_CM_CAPSULETRACE:
      CM_TraceBox((traceResult_t *)CG_Buffer(call, args[1], sizeof(traceResult_t)), VMV(2),
                  VMV(3), VMV(4), VMV(5), VMI(6), VMI(7), call == CG_CM_CAPSULETRACE);
      return 0;
    case CG_CM_TRANSFORMEDBOXTRACE:
    case CG_CM_TRANSFORMEDCAPSULETRACE:
      CM_TraceBoxTransformed((traceResult_t *)CG_Buffer(call, args[1], sizeof(traceResult_t)),
                             VMV(2), VMV(3), VMV(4), VMV(5), VMI(6), VMI(7), VMV(8), VMV(9),
                             call == CG_CM_TRANSFORMEDCAPSULETRACE);
      return 0;
    case CG_CM_MARKFRAGMENTS: {
      const int32_t numPoints = VMI(1), maxPoints = VMI(4), maxFragments = VMI(6);
      // A negative count or a renderer without this function yields 0 fragments, and none of the
      // three buffers is checked or touched.
      if (numPoints < 0 || maxPoints < 0 || maxFragments < 0 || !re.BuildMarkFragments) {
        return 0;
      }
      const vec3_t *points =
          (const vec3_t *)CG_Buffer(call, args[2], (int64_t)numPoints * sizeof(vec3_t));
      const float *projection = VMV(3);
      vec3_t *pointBuffer =
          (vec3_t *)CG_Buffer(call, args[5], (int64_t)maxPoints * sizeof(vec3_t));
      markFragmentSpan_t *fragments = (markFragmentSpan_t *)CG_Buffer(
          call, args[7], (int64_t)maxFragments * sizeof(markFragmentSpan_t));
      return re.BuildMarkFragments(numPoints, points, projection, maxPoints, pointBuffer,
                                   maxFragments, fragments);
    }
    case CG_S_STARTSOUND:
      // The origin may be absent. The argument is tested before VMV, which would drop a native
      // null and would read a bytecode 0 as the start of the segment.
      S_PlaySound(args[1] ? VMV(1) : nullptr, VMI(2), VMI(3), VMI(4));
      return 0;
    case CG_S_STARTLOCALSOUND:
      S_PlayLocalSound(VMI(1), VMI(2));
      return 0;
    case CG_S_CLEARLOOPINGSOUNDS:
      S_ClearLoopingSounds(VMI(1));
      return 0;
    case CG_S_ADDLOOPINGSOUND:
      S_AddLoopSound(VMI(1), VMV(2), VMV(3), VMI(4));
      return 0;
    case CG_S_ADDREALLOOPINGSOUND:
      S_AddRealLoopSound(VMI(1), VMV(2), VMV(3), VMI(4));
      return 0;
    case CG_S_STOPLOOPINGSOUND:
      S_StopLoopingSound(VMI(1));
      return 0;
    case CG_S_UPDATEENTITYPOSITION:
      S_SetEntityPosition(VMI(1), VMV(2));
      return 0;
    case CG_S_RESPATIALIZE:
      S_Respatialize(VMI(1), VMV(2),
                     (const vec3_t *)CG_Buffer(call, args[3], 3 * sizeof(vec3_t)), VMI(4));
      return 0;
    case CG_S_REGISTERSOUND:
      return S_RegisterSound(VMS(1), VMI(2));
    case CG_S_STARTBACKGROUNDTRACK:
      S_PlayBackgroundTrack((const char *)VMA(1), (const char *)VMA(2));
      return 0;
    case CG_S_STOPBACKGROUNDTRACK:
      S_StopBackgroundTrack();
      return 0;
    case CG_R_LOADWORLDMAP:
      re.LoadWorldMap(VMS(1));
      return 0;
    case CG_R_REGISTERMODEL:
      return re.RegisterModel(VMS(1));
    case CG_R_REGISTERSKIN:
      return re.RegisterSkin(VMS(1));
    case CG_R_REGISTERSHADER:
      return re.RegisterShader(VMS(1));
    case CG_R_REGISTERSHADERNOMIP:
      return re.RegisterShaderNoMip(VMS(1));
    case CG_R_REGISTERFONT:
      re.RegisterFont(VMS(1), VMI(2),
                      (fontGlyphs_t *)CG_Buffer(call, args[3], sizeof(fontGlyphs_t)));
      return 0;
    case CG_R_CLEARSCENE:
      re.StartScene();
      return 0;
    case CG_R_ADDREFENTITYTOSCENE:
    case CG_R_ADDREFENTITYTOSCENE2:
      re.AddRefEntityToScene((const refEntity_t *)CG_Buffer(call, args[1], sizeof(refEntity_t)),
                             call == CG_R_ADDREFENTITYTOSCENE2 ? qtrue : qfalse);
      return 0;
    case CG_R_ADDPOLYTOSCENE:
    case CG_R_ADDPOLYSTOSCENE: {
      const int32_t numVerts = VMI(2);
      // The single-polygon call has no count argument, so it counts as one. The vertices of all
      // polygons lie one after another: 4 vertices and 3 polygons need 12 records in the checked
      // range.
      const int32_t numPolys = call == CG_R_ADDPOLYSTOSCENE ? VMI(4) : 1;
      if (numVerts < 0 || numPolys < 0) return 0;
      const polyVertex_t *verts = (const polyVertex_t *)CG_Buffer(
          call, args[3], (int64_t)numVerts * numPolys * sizeof(polyVertex_t));
      re.AddPolyToScene(VMI(1), numVerts, verts, numPolys);
      return 0;
    }
    case CG_R_ADDLIGHTTOSCENE:
      re.AddLightToScene(VMV(1), VMF(2), VMF(3), VMF(4), VMF(5));
      return 0;
    case CG_R_ADDADDITIVELIGHTTOSCENE:
      re.AddAdditiveLightToScene(VMV(1), VMF(2), VMF(3), VMF(4), VMF(5));
      return 0;
    case CG_R_ADDLINEARLIGHTTOSCENE:
      // A module that skipped the CG_TRAP_GETVALUE lookup may still make this call; without
      // renderer support it does nothing.
      if (re.AddLinearLightToScene) {
        re.AddLinearLightToScene(VMV(1), VMV(2), VMF(3), VMF(4), VMF(5), VMF(6));
      }
      return 0;
    case CG_R_RENDERSCENE:
      re.RenderScene((const sceneDef_t *)CG_Buffer(call, args[1], sizeof(sceneDef_t)));
      return 0;
    case CG_R_SETCOLOR:
      // An argument of 0 is passed on as a null colour; otherwise four floats, 16 bytes, are
      // checked.
      re.SetDrawColor(args[1] ? (const float *)CG_Buffer(call, args[1], 4 * sizeof(float))
                              : nullptr);
      return 0;
    case CG_R_DRAWSTRETCHPIC:
      re.DrawStretchPic(VMF(1), VMF(2), VMF(3), VMF(4), VMF(5), VMF(6), VMF(7), VMF(8), VMI(9));
      return 0;
    case CG_R_MODELBOUNDS:
      re.GetModelBounds(VMI(1), VMW(2), VMW(3));
      return 0;
    case CG_R_LERPTAG:
      return re.InterpolateTag(
          (tagOrientation_t *)CG_Buffer(call, args[1], sizeof(tagOrientation_t)), VMI(2), VMI(3),
          VMI(4), VMF(5), VMS(6));
    case CG_R_LIGHTFORPOINT:
      return re.SampleLightAtPoint(VMV(1), VMW(2), VMW(3), VMW(4));
    case CG_R_REMAP_SHADER:
      re.RemapShader(VMS(1), VMS(2), VMS(3));
      return 0;
    case CG_GET_ENTITY_TOKEN:
      if (VMI(2) < 1) return 0;
      return re.NextEntityToken((char *)CG_Buffer(call, args[1], VMI(2)), VMI(2));
    case CG_R_INPVS:
      return re.PointInPVS(VMV(1), VMV(2));
    case CG_R_FORCEFIXEDDLIGHTS:
      CL_ForceFixedDlights();
      return 0;
    case CG_GETGLCONFIG:
      CL_CopyRendererConfig(CG_Buffer(call, args[1], sizeof(rendererConfig_t)));
      return 0;
    case CG_GETGAMESTATE:
      CL_GetGameState(call, args[1]);
      return 0;
    case CG_GETCURRENTSNAPSHOTNUMBER: {
      // Both addresses are checked before either value is written, so a bad second one leaves no
      // half answer.
      int32_t *number = (int32_t *)CG_Buffer(call, args[1], sizeof(int32_t));
      int32_t *serverTime = (int32_t *)CG_Buffer(call, args[2], sizeof(int32_t));
      *number = cl.snap.messageNum;
      *serverTime = cl.snap.serverTime;
      return 0;
    }
    case CG_GETSNAPSHOT:
      // The whole record is checked before the snapshot is looked up, so a bad address drops even
      // when the answer would have been false.
      return CL_GetSnapshot(VMI(1), (snapshot_t *)CG_Buffer(call, args[2], sizeof(snapshot_t)));
    case CG_GETSERVERCOMMAND:
      return CL_GetServerCommand(VMI(1));
    case CG_GETCURRENTCMDNUMBER:
      return cl.cmdNumber;
    case CG_GETUSERCMD:
      return CL_GetUserCmd(VMI(1), (usercmd_t *)CG_Buffer(call, args[2], sizeof(usercmd_t)));
    case CG_SETUSERCMDVALUE:
      cl.cgameUserCmdValue = VMI(1);
      cl.cgameSensitivity = VMF(2);
      return 0;
    case CG_MEMORY_REMAINING:
      return Hunk_MemoryRemaining();
    case CG_KEY_ISDOWN:
      return Key_IsDown(VMI(1));
    case CG_KEY_GETCATCHER:
      return Key_GetCatcher();
    case CG_KEY_SETCATCHER:
      // the console bit stays the player's
      Key_SetCatcher(VMI(1) | (Key_GetCatcher() & CATCH_CONSOLE));
      return 0;
    case CG_KEY_GETKEY:
      return Key_GetKey((const char *)VMA(1));
    case CG_PC_ADD_GLOBAL_DEFINE:
      return CL_PC_AddGlobalDefine(VMS(1));
    case CG_PC_LOAD_SOURCE:
      return CL_PC_LoadSource(VMS(1));
    case CG_PC_FREE_SOURCE:
      return CL_PC_FreeSource(VMI(1));
    case CG_PC_READ_TOKEN:
      return CL_PC_ReadToken(VMI(1), CG_Buffer(call, args[2], CL_PC_TOKEN_SIZE));
    case CG_PC_SOURCE_FILE_AND_LINE:
      return CL_PC_SourceFileAndLine(VMI(1), CG_Buffer(call, args[2], MAX_YPATH),
                                     (int32_t *)CG_Buffer(call, args[3], sizeof(int32_t)));
    case CG_REAL_TIME:
      return Com_RealTime((qtime_t *)CG_Optional(call, args[1], sizeof(qtime_t)));
    case CG_SNAPVECTOR:
      Com_SnapVector(VMW(1));
      return 0;
    case CG_CIN_PLAYCINEMATIC:
      return CIN_PlayCinematic(VMS(1), VMI(2), VMI(3), VMI(4), VMI(5), VMI(6));
    case CG_CIN_STOPCINEMATIC:
      return CIN_StopHandle(VMI(1));
    case CG_CIN_RUNCINEMATIC:
      return CIN_RunCinematic(VMI(1));
    case CG_CIN_DRAWCINEMATIC:
      CIN_DrawFrame(VMI(1));
      return 0;
    case CG_CIN_SETEXTENTS:
      CIN_SetPlacement(VMI(1), VMI(2), VMI(3), VMI(4), VMI(5));
      return 0;
    case CG_MEMSET:
      // The memory calls return args[1], the module's own form of the address; a host pointer
      // would mean nothing to bytecode.
      if (VMI(3) < 0) return args[1];
      memset(CG_Buffer(call, args[1], VMI(3)), VMI(2), (size_t)VMI(3));
      return args[1];
    case CG_MEMCPY: {
      const int32_t n = VMI(3);
      if (n < 0) return args[1];
      if (!CG_Native() && cgvm) {
        VM_CheckDataRangePair(cgvm, (uint32_t)args[1], (uint32_t)args[2], (uint32_t)n);
      }
      // memmove keeps the copy right when source and destination overlap.
      memmove(CG_Buffer(call, args[1], n), CG_Buffer(call, args[2], n), (size_t)n);
      return args[1];
    }
    // Follows the C function: with n = 5, "abc" is written with two zeros after it; with n = 3 the
    // three letters are written and no terminator follows.
    case CG_STRNCPY: {
      const int32_t n = VMI(3);
      if (n < 0) return args[1];
      char *dest = (char *)CG_Buffer(call, args[1], n);
      const char *src = VMS(2);
      size_t i = 0;
      for (; i < (size_t)n && src[i]; i++) dest[i] = src[i];
      for (; i < (size_t)n; i++) dest[i] = 0;
      return args[1];
    }
    case CG_SIN:
      return VM_FloatWord(sinf(VMF(1)));
    case CG_COS:
      return VM_FloatWord(cosf(VMF(1)));
    case CG_ATAN2:
      return VM_FloatWord((float)atan2((double)VMF(1), (double)VMF(2)));
    case CG_SQRT:
      return VM_FloatWord(sqrtf(VMF(1)));
    case CG_FLOOR:
      return VM_FloatWord(CL_ModuleFloor(VMF(1)));
    case CG_CEIL:
      return VM_FloatWord(CL_ModuleCeil(VMF(1)));
    case CG_ACOS:
      return VM_FloatWord(Y_acos(VMF(1)));
    case CG_TESTPRINTINT: {
      // Sixteen bytes are enough for the longest value, -2147483648, at 11 characters and a
      // terminator.
      char text[16];
      const int n = snprintf(text, sizeof(text), "%i", VMI(2));
      return CG_WriteFormatted(call, args[1], text, n);
    }
    case CG_TESTPRINTFLOAT: {
      // The largest float prints 39 digits, a point and six decimals; with a sign and terminator
      // that is 48 bytes.
      char text[64];
      const int n = snprintf(text, sizeof(text), "%f", (double)VMF(2));
      return CG_WriteFormatted(call, args[1], text, n);
    }
    case CG_IS_RECORDING_DEMO:
      return clc.demorecording;
    case CG_TRAP_GETVALUE:
      return CL_ExtensionNumber(call, args[1], VMI(2), args[3]);
    default:
      Com_Error(ERR_DROP, "Bad cgame system trap: %ld", (long)call);
  }
#undef VMA
#undef VMS
#undef VMI
#undef VMF
#undef VMV
#undef VMW
}

// Needs the game state already received, since the map name comes from the server info
// configstring: "arena1" gives "maps/arena1.bsp". A failure to create the module drops.
void CL_InitCGame(void) {
  const int start = Sys_Milliseconds();
  Con_Close();
  const char *info = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SERVERINFO];
  Com_sprintf(cl.mapname, sizeof(cl.mapname), "maps/%s.bsp", Info_ValueForKey(info, "mapname"));
  if (re.AllowVertexLighting) {
    re.AllowVertexLighting(qtrue);
  }
  cgvm = VM_Create(VM_SLOT_CGAME, CL_CGameSystemCall, CL_CGameSystemCallNative,
                   CL_ModuleMode("vm_cgame"));
  if (!cgvm) {
    Com_Error(ERR_DROP, "VM_Create on cgame failed");
  }
  cls.state = CONN_LOADING;
  // Tells the module where to take up the stream: the current message number, the last server
  // command already executed and its own client number.
  VM_Call(cgvm, 3, CG_INIT, clc.serverMessageSequence, clc.lastExecutedServerCommand,
          clc.clientNum);
  // Demo playback keeps the cheat cvars as they are, as does a server that allows cheats.
  if (!CL_ServerAllowsCheats() && !clc.demoplaying) {
    Cvar_SetCheatState();
  }
  // Set only once CG_INIT has returned. Until then CL_SetCGameTime returns at once, so no snapshot
  // can make the game active while the module is still loading.
  cls.state = CONN_PRIMED;
  Com_Printf("CL_InitCGame: %5.2f seconds\n", (double)(Sys_Milliseconds() - start) * 0.001);
  // Comes after CG_INIT, during which the module registers its models, skins and shaders.
  re.FinishRegistration();
  if (!Sys_IsLowMemory()) {
    Com_TouchMemory();
  }
  Con_ClearNotify();
  cls.lastVidRestart = Sys_Milliseconds();
}

// May be called with no module loaded: the key catcher bit and the started flag are cleared in
// that case too.
void CL_ShutdownCGame(void) {
  Key_SetCatcher(Key_GetCatcher() & ~CATCH_CGAME);
  cls.cgameStarted = 0;
  if (!cgvm) {
    return;
  }
  if (re.AllowVertexLighting) {
    re.AllowVertexLighting(qfalse);
  }
  virtualMachine_t *vm = cgvm;
  // cgvm has to stay set during this call, because system calls made while shutting down use it to
  // resolve their addresses. It is cleared after the module is freed.
  VM_Call(vm, 0, CG_SHUTDOWN);
  VM_Free(vm);
  cgvm = nullptr;
  FS_VM_CloseFiles(H_CGAME);
}

// True when the module recognised the tokenized command; without a module the answer is false.
bool CL_CGameConsoleCommand(void) {
  if (!cgvm) {
    return false;
  }
  return VM_Call(cgvm, 0, CG_CONSOLE_COMMAND) != 0;
}

void CL_CGameRendering(int stereoFrame) {
  if (!cgvm) {
    return;
  }
  VM_Call(cgvm, 3, CG_DRAW_ACTIVE_FRAME, cl.serverTime, stereoFrame, clc.demoplaying ? 1 : 0);
}

// The nudge "cl_autoNudge" adds: a share of the median ping of the snapshot ring.
int CL_AutoNudge(float share) {
  int pings[PACKET_BACKUP];
  int count = 0;
  for (int i = 0; i < PACKET_BACKUP; i++) {
    const int ping = cl.snapshots[i].ping;
    // Readings outside 1 to 998 are left out. The rest are copied, so sorting them does not
    // disturb the snapshot ring.
    if (ping >= 1 && ping <= 998) pings[count++] = ping;
  }
  if (!count) {
    return 0;
  }
  std::sort(pings, pings + count);
  // Rounded to the nearest whole number. With a share of 0.5, pings 40, 50 and 90 give 50 * 0.5 +
  // 0.5 = 25.5, cut to 25; pings 40, 50, 60 and 90 give 0.25 * 110 + 0.5 = 28.
  if (count & 1) {
    return (int)((float)pings[count / 2] * share + 0.5f);
  }
  return (int)((share * 0.5f) * (float)(pings[count / 2 - 1] + pings[count / 2]) + 0.5f);
}

// serverTimeDelta is what is added to cls.realtime to get server time. Each new snapshot suggests
// a fresh value, and the size of the difference decides between a jump, an average and a small
// drift. At server time 10000 and real time 4000 the suggestion is 6000.
void CL_AdjustTimeDelta(void) {
  if (clc.demoplaying) {
    return;
  }
  const bool show = Cvar_VariableIntegerValue("cl_showTimeDelta") != 0;
  const int newDelta = CL_Diff(cl.snap.serverTime, cls.realtime);
  const int64_t deltaDelta = llabs((int64_t)newDelta - cl.serverTimeDelta);
  if (deltaDelta > 500) {
    // More than 500 ms off, such as 5300 against 6000: take the new value outright. oldServerTime
    // is replaced as well, since it is the floor in CL_SetCGameTime and would otherwise hold back
    // a clock that must jump backwards.
    cl.serverTimeDelta = newDelta;
    cl.oldServerTime = cl.snap.serverTime;
    cl.serverTime = cl.snap.serverTime;
    if (show) Com_Printf("<RESET> ");
  } else if (deltaDelta > 100) {
    if (show) Com_Printf("<FAST> ");
    // Between 101 and 500 ms off, go halfway: 5800 against 6000 becomes 5900. The sum is taken in
    // 64 bits so that it cannot overflow.
    cl.serverTimeDelta = (int)(((int64_t)cl.serverTimeDelta + newDelta) >> 1);
  } else if (com_timescale->value == 0.0f || com_timescale->value == 1.0f) {
    // Near the target the clock creeps forward 1 ms per adjustment until a frame comes too close
    // to the newest snapshot, then steps back 2 ms. That keeps it just behind the data it draws
    // from. At other time scales the delta is left alone.
    if (cl.extrapolatedSnapshot) {
      cl.extrapolatedSnapshot = 0;
      cl.serverTimeDelta = CL_Diff(cl.serverTimeDelta, 2);
    } else {
      cl.serverTimeDelta = CL_Diff(cl.serverTimeDelta, -1);
    }
  }
  if (show) Com_Printf("%i ", cl.serverTimeDelta);
}

void CL_FirstSnapshot(void) {
  // The server is not yet running the game for this client, so the state stays CONN_PRIMED and a
  // later snapshot tries again.
  if (cl.snap.snapFlags & SNAPFLAG_NOT_ACTIVE) {
    return;
  }
  cls.state = CONN_ACTIVE;
  CL_ForgetGameDirChange();
  cl.oldServerTime = cl.snap.serverTime;
  clc.timeDemoBaseTime = cl.snap.serverTime;
  // Makes real time plus delta equal this snapshot's time, so the clock starts exactly on it.
  cl.serverTimeDelta = CL_Diff(cl.snap.serverTime, cls.realtime);
  const char *action = Cvar_VariableString("activeAction");
  if (action[0]) {
    Cbuf_AddText(action);
    Cbuf_AddText("\n");
    // Cleared once queued, so the action runs for this entry into the game and not for the next.
    Cvar_Set("activeAction", "");
  }
  Sys_ActivePlayHook();
}

void CL_SetCGameTime(void) {
  if (cls.state != CONN_ACTIVE) {
    if (cls.state != CONN_PRIMED) {
      return;
    }
    if (clc.demoplaying) {
      // The first call in playback only sets this flag; reading messages begins with the next
      // call.
      if (!clc.firstDemoFrameSkipped) {
        clc.firstDemoFrameSkipped = 1;
        return;
      }
      CL_ReadDemoMessage();
    }
    if (cl.newSnapshots) {
      cl.newSnapshots = 0;
      CL_FirstSnapshot();
    }
    // Either no snapshot has come yet or the one that came was marked not active.
    if (cls.state != CONN_ACTIVE) {
      return;
    }
  }
  if (!cl.snap.valid) {
    Com_Error(ERR_DROP, "CL_SetCGameTime: !cl.snap.valid");
  }
  // The clock freezes for a pause only when the server is local; a remote server's time moves on
  // regardless.
  if (Cvar_VariableIntegerValue("sv_paused") && CL_CheckPaused() && CL_LocalServerRunning()) {
    return;
  }
  // Snapshot time may stand still between frames but must not run backwards while the game is
  // active.
  if (cl.snap.serverTime < cl.oldFrameServerTime) {
    Com_Error(ERR_DROP, "cl.snap.serverTime < cl.oldFrameServerTime");
  }
  cl.oldFrameServerTime = cl.snap.serverTime;

  if (!(clc.demoplaying && com_timescale->value == 0.0f)) {
    const int t = (int32_t)((uint32_t)cls.realtime + (uint32_t)cl.serverTimeDelta);
    const float share = Cvar_VariableValue("cl_autoNudge");
    int target;
    // The two nudges have opposite signs. With t = 10000, a cl_timeNudge of 20 gives 9980, while
    // an automatic nudge of 25 gives 10025.
    if (share == 0.0f) {
      target = CL_Diff(t, Cvar_VariableIntegerValue("cl_timeNudge"));
    } else {
      target = CL_Diff(t, -CL_AutoNudge(share));
    }
    // Holds time steady where a nudge or a smaller delta would turn it back: a target of 9980
    // after 9990 stays at 9990.
    cl.serverTime = cl.oldServerTime = std::max(target, cl.oldServerTime);
    // Judged on t before any nudge, so nudging does not affect the drift. For a snapshot at 10000
    // the mark is set from 9995 on, and CL_AdjustTimeDelta uses it up.
    if ((int64_t)t >= (int64_t)cl.snap.serverTime - 5) {
      cl.extrapolatedSnapshot = 1;
    }
    // Runs after this frame's time is settled, so a changed delta counts from the next frame; only
    // the reset branch alters cl.serverTime at once.
    if (cl.newSnapshots) {
      cl.newSnapshots = 0;
      CL_AdjustTimeDelta();
    }
    // What follows pulls messages out of a demo; a live game gets its snapshots from the network.
    if (!clc.demoplaying) {
      return;
    }
  } else {
    // A demo halted at time scale 0: real time still advances, so the delta shrinks by the frame's
    // length and their sum holds still.
    cl.serverTimeDelta = CL_Diff(cl.serverTimeDelta, cls.frametime);
    cl.newSnapshots = 0;
  }

  if (Cvar_VariableIntegerValue("timedemo")) {
    if (!clc.timeDemoStart) {
      clc.timeDemoStart = Sys_Milliseconds();
    }
    clc.timeDemoFrames++;
    // Replaces the clock with a fixed 50 ms per drawn frame, so the same moments are drawn on any
    // machine. From a base of 10000 the third frame shows 10150.
    cl.serverTime = clc.timeDemoBaseTime + clc.timeDemoFrames * 50;
  }
  // Reads on until a snapshot lies beyond the time to be drawn, so that the module has a later one
  // to move towards. A message that takes the client out of CONN_ACTIVE ends the loop.
  while (cl.serverTime >= cl.snap.serverTime) {
    CL_ReadDemoMessage();
    if (cls.state != CONN_ACTIVE) {
      return;
    }
  }
}

// Floor and ceiling as the modules' calls give them: values too large to hold a
// fraction come back unchanged.
float CL_ModuleFloor(float x) {
  // From 2^23 upwards a float has no fraction bits, and the limit also keeps the integer cast in
  // range. The negated comparison sends NaN back unchanged too.
  if (!(fabsf(x) < 8388608.0f)) return x;
  float t = (float)(int32_t)x;
  // The cast cuts towards zero, which is too high for negative fractions: -2.5 becomes -2 and is
  // then lowered to -3, while 2.5 is already right at 2.
  if (t > x) t -= 1.0f;
  return t;
}

float CL_ModuleCeil(float x) {
  if (!(fabsf(x) < 8388608.0f)) return x;
  float t = (float)(int32_t)x;
  // Here positive fractions need the step: 2.25 is cut to 2 and raised to 3, while -2.5 is already
  // right at -2.
  if (t < x) t += 1.0f;
  return t;
}
