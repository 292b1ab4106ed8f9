// The common runtime's public face: errors and printing, zone and hunk memory,
// the command buffer and command table, console variables, the event queue, and
// start-up and the frame. Every subsystem includes this header.
#pragma once

#include <cstdarg>

#include "sys_platform.h"  // the platform's jump buffer for the recovery point

#include "api/base.h"
#include "common/core/shared.h"

// ---------------------------------------------------------------- errors, printing
typedef enum {
  ERR_FATAL = 0,                // shut everything down and end the program
  ERR_DROP = 1,                 // drop the game, keep the program
  ERR_SERVER_DISCONNECTED = 2,  // the server ended the connection
  ERR_DISCONNECTED = 3          // the client disconnected
} errorParm_t;

#define MAXPRINTMSG 8192

void Com_Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Com_DPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Com_Error(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void Com_BeginRedirect(char *buffer, int buffersize, void (*flush)(const char *));
void Com_EndRedirect(void);

// The single recovery point Com_Error resumes at: armed by Com_Init, re-armed by every
// frame with sigsetjmp(errorRecoveryPoint, 1) so that an error raised from the fault
// handler gets its signal mask back. Set errorRecoveryArmed once it is armed; an
// error that finds it unarmed ends the program. Code an error can unwind must own no
// destructors.
extern sigjmp_buf errorRecoveryPoint;
extern bool errorRecoveryArmed;

extern int errorEntered;      // an error is being handled
extern int fatalExitStarted;  // the fatal exit has begun; never cleared by the program

void Com_CloseLogFile(void);  // Com_Shutdown closes the console log through this
// Test seam: forgets a finished fatal exit and the error chain, so one test program
// can raise many errors. The programs never call it.
void Com_ResetErrorState(void);

// ---------------------------------------------------------------- zone memory
typedef enum {
  TAG_FREE,
  TAG_GENERAL,
  TAG_PACK,
  TAG_SEARCH_PATH,
  TAG_SEARCH_PACK,
  TAG_SEARCH_DIR,
  TAG_BOTLIB,
  TAG_RENDERER,
  TAG_CLIENTS,
  TAG_SMALL,
  TAG_STATIC,
  TAG_COUNT
} memtag_t;

#define ZONEID 0x1d4a11

// Sets the small zone up in its static block (once; later calls do nothing).
void Com_InitSmallZoneMemory(void);
// Registers com_zoneMegs and sets the main zone up with that many megabytes (once).
void Com_InitZoneMemory(void);
void *Z_TagMalloc(int size, memtag_t tag);
void *Z_Malloc(int size);  // zero-filled
void *Z_SmallMalloc(int size);
void Z_Free(void *ptr);
int Z_FreeTags(memtag_t tag);
int Z_AvailableMemory(void);  // free bytes of the main zone, segments included
char *Z_CopyString(const char *in);
char *CopyString(const char *in);  // the same as Z_CopyString
void Com_TouchMemory(void);
void Com_Meminfo_f(void);  // the "meminfo" command: hunk report, then the zones
// com_zoneMegs or com_hunkMegs (named by what) as a byte count; a count that does not
// fit the signed 32 bits the memory systems count in is a fatal error, never wrapped.
int Com_MegabytesToBytes(int megs, const char *what);
// Test seam: sets a fresh main zone up in memory (size bytes, at least 1024) and
// returns the zone it replaced, for Z_RestoreMainZone. The programs never call it.
void *Z_InstallTestZone(void *memory, int size);
void Z_RestoreMainZone(void *previous);

// ---------------------------------------------------------------- hunk memory
typedef enum {
  HUNK_PREF_HIGH = 0,
  HUNK_PREF_LOW = 1,
  HUNK_PREF_DONTCARE = 2,
  h_high = HUNK_PREF_HIGH,
  h_low = HUNK_PREF_LOW,
  h_dontcare = HUNK_PREF_DONTCARE
} ha_pref;

// Registers com_hunkMegs, allocates the hunk (once) and clears it.
void Com_InitHunkMemory(void);
void *Hunk_Alloc(int size, ha_pref preference);
void *Hunk_AllocateTempMemory(int size);
void Hunk_FreeTempMemory(void *buf);
void Hunk_ClearTempMemory(void);
void Hunk_Clear(void);
void Hunk_SetMark(void);
void Hunk_ClearToMark(void);
bool Hunk_CheckMark(void);
int Hunk_MemoryRemaining(void);
void Hunk_PrintMeminfo(void);  // the hunk half of "meminfo"

// ---------------------------------------------------------------- command buffer
typedef enum { EXEC_NOW, EXEC_INSERT, EXEC_APPEND } cbufExec_t;

// How deeply text inserted by running commands (exec, vstr, +vstr, module inserts) may
// nest within one frame before further inserts are refused with a warning.
#define CBUF_MAX_NESTING 64

void Cbuf_Init(void);
void Cbuf_AddText(const char *text);
void Cbuf_InsertText(const char *text);
void Cbuf_ExecuteText(cbufExec_t exec_when, const char *text);
// The same for text from a restricted source (a game module): the text, and whatever it
// queues in turn, runs without the right to change protected and private cvars.
void Cbuf_ExecuteTextSafe(cbufExec_t exec_when, const char *text);
void Cbuf_AddTextSafe(const char *text);
void Cbuf_Execute(void);
// Test seam: the text waiting in the command buffer (not terminated) and its length.
int Cbuf_PendingText(const char **text);
void Cbuf_Wait(void);
// True while text waits in the buffer for a later frame (behind a "wait").
bool Cbuf_Waiting(void);

// ---------------------------------------------------------------- command table
typedef void (*xcommand_t)(void);
typedef void (*completionFunc_t)(const char *args, int argNum);

void Cmd_Init(void);
void Cmd_AddCommand(const char *cmd_name, xcommand_t function);
void Cmd_SetCommandCompletionFunc(const char *command, completionFunc_t complete);
void Cmd_RemoveCommand(const char *cmd_name);
void Cmd_RemoveCommandSafe(const char *cmd_name);
void Cmd_RemoveForwardedCommands(void);
void Cmd_CommandCompletion(void (*callback)(const char *s));
bool Cmd_CompleteArgument(const char *command, const char *args, int argNum);
void Cmd_ExecuteString(const char *text);
void Cmd_TokenizeString(const char *text);
void Cmd_TokenizeStringIgnoreQuotes(const char *text);
int Cmd_Argc(void);
const char *Cmd_Argv(int arg);
void Cmd_ArgvBuffer(int arg, char *buffer, int bufferLength);
const char *Cmd_ArgsFrom(int arg);
void Cmd_ArgsBuffer(char *buffer, int bufferLength);
const char *Cmd_RawArgsFrom(int arg);
const char *Cmd_CommandText(void);
inline const char *Cmd_Cmd(void) { return Cmd_CommandText(); }
void Cmd_Clear(void);
void Cmd_BlankArgChars(const char *chars);
// True while the line being executed was queued by a restricted source.
bool Cmd_RestrictedSource(void);

// ---------------------------------------------------------------- console variables
typedef enum { CV_NONE, CV_FLOAT, CV_INTEGER, CV_FSPATH, CV_MAX } cvarValidator_t;
// Modification groups: a change to a cvar of a group raises the group's changed flag.
typedef enum { CVG_NONE, CVG_RENDERER, CVG_SERVER, CVG_MAX } cvarGroup_t;


typedef struct cvar_s {
  char *name;
  char *string;
  char *resetString;
  char *latchedString;
  unsigned flags;
  bool modified;
  int modificationCount;
  float value;
  int integer;
  cvarValidator_t validator;
  char *mins;
  char *maxs;
  char *description;
  struct cvar_s *next;
  struct cvar_s *prev;
  struct cvar_s *hashNext;
  struct cvar_s *hashPrev;
  int hashIndex;
  int group;
} cvar_t;

#define MAX_CVARS 2048

extern unsigned cvarModifiedFlags;

void Cvar_Init(void);
cvar_t *Cvar_Get(const char *var_name, const char *value, unsigned flags);
cvar_t *Cvar_FindVar(const char *var_name);
void Cvar_CheckRange(cvar_t *cv, const char *minVal, const char *maxVal, cvarValidator_t type);
void Cvar_SetDescription(cvar_t *var, const char *var_description);
float Cvar_VariableValue(const char *var_name);
int Cvar_VariableIntegerValue(const char *var_name);
const char *Cvar_VariableString(const char *var_name);
void Cvar_VariableStringBuffer(const char *var_name, char *buffer, int bufsize);
void Cvar_VariableStringBufferSafe(const char *var_name, char *buffer, int bufsize, unsigned flag);
unsigned Cvar_Flags(const char *var_name);
cvar_t *Cvar_SetEx(const char *var_name, const char *value, bool force);
void Cvar_Set(const char *var_name, const char *value);
void Cvar_SetUser(const char *var_name, const char *value);
void Cvar_SetSafe(const char *var_name, const char *value);
void Cvar_SetValue(const char *var_name, float value);
void Cvar_SetValueSafe(const char *var_name, float value);
void Cvar_SetIntegerValue(const char *var_name, int value);
void Cvar_Reset(const char *var_name);
void Cvar_ForceReset(const char *var_name);
bool Cvar_SetModified(const char *var_name, bool modified);
void Cvar_SetCheatState(void);
bool Cvar_Command(void);
void Cvar_Print(const cvar_t *v);
cvar_t *Cvar_Unset(cvar_t *cv);  // returns the next cvar of the list
void Cvar_CommandCompletion(void (*callback)(const char *s));
void Cvar_CompleteCvarName(const char *args, int argNum);
void Cvar_Restart(bool unsetVM);
void Cvar_Register(vmCvar_t *vmCvar, const char *varName, const char *defaultValue, int flags,
                   unsigned privateFlag);
void Cvar_Update(vmCvar_t *vmCvar, unsigned privateFlag);
const char *Cvar_InfoString(unsigned bit, bool *truncated);
const char *Cvar_InfoString_Big(unsigned bit, bool *truncated);
void Cvar_InfoStringBuffer(unsigned bit, char *buff, int buffsize);
void Cvar_WriteVariables(fileHandle_t f);
void Cvar_SetGroup(cvar_t *var, int group);
int Cvar_CheckGroup(int group);
void Cvar_ResetGroup(int group, bool resetModifiedFlags);

// ---------------------------------------------------------------- events
typedef enum {
  SE_NONE = 0,
  SE_KEY,
  SE_CHAR,
  SE_MOUSE,
  SE_JOYSTICK_AXIS,
  SE_CONSOLE
} sysEventType_t;

typedef struct {
  int32_t evTime;
  int32_t evType;
  int32_t evValue;
  int32_t evValue2;
  int32_t evPtrLength;
  void *evPtr;
} sysEvent_t;

void Sys_QueEvent(int evTime, sysEventType_t evType, int value, int value2, int ptrLength, void *ptr);
sysEvent_t Com_GetSystemEvent(void);
sysEvent_t Com_GetRealEvent(void);  // from the journal when one replays, else the system
sysEvent_t Com_GetEvent(void);
void Com_InitPushEvent(void);
void Com_ClearEvents(void);  // empties both queues, freeing their data
// Hands the loopback packets of a local game to the client and the server.
void Com_DeliverLoopback(void);
int Com_EventLoop(void);
int Com_Milliseconds(void);

// ---------------------------------------------------------------- start-up and frame
void Com_Init(char *commandLine);
void Com_Frame(bool noDelay);
void Com_Shutdown(void);
[[noreturn]] void Com_Quit_f(void);

extern cvar_t *com_developer;
extern cvar_t *com_dedicated;
extern cvar_t *com_timescale;
extern cvar_t *com_sv_running;
extern cvar_t *com_cl_running;
extern int com_frameTime;

// ---------------------------------------------------------------- programs, command line
// The client's entry points as start-up, the frame, quit and the game-directory
// restart reach them. The client programs hand their table to Com_SetClient before
// Com_Init; the dedicated program hands none, links no client code, and runs with
// the dedicated program's defaults and file names.
typedef struct {
  void (*Init)(void);
  void (*Frame)(int msec, int realMsec);
  void (*Shutdown)(const char *finalmsg, bool quit);
  void (*ClearHunk)(void);
  void (*StartSubsystemsIfRunning)(void);
  void (*DisconnectIfRunning)(bool showMainMenu);
  void (*ShutdownAll)(void);
  bool (*GameDirRestarting)(void);
  void (*SystemInfoChanged)(bool onlyGame);
  void (*KeyRegisterCommands)(void);
  void (*KeyWriteBindings)(fileHandle_t f);
  void (*FlushMemory)(void);
  void (*ShutdownCGame)(void);
  void (*ShutdownUI)(void);
  void (*MapLoading)(void);  // the local server starts loading a level
  bool (*UIConsoleCommand)(void);  // a command no engine part took: true when the UI did
  void (*StopCinematics)(void);    // before the hunk is cleared
} comClient_t;

void Com_SetClient(const comClient_t *client);
const comClient_t *Com_Client(void);  // null in the dedicated program
bool Com_IsDedicatedProgram(void);
// The configuration file of this program: "yxconfig_server.cfg" in the dedicated one.
const char *Com_ConfigName(void);

extern int com_frameStartTime;
extern int com_previousFrameStartTime;
extern int com_frameBias;
extern int com_frameCount;
extern int com_initComplete;
extern int com_cpuFeatures;
void Com_DetectCPU(void);  // fills com_cpuFeatures and sys_cpustring
extern int com_timeGameModule;
extern int com_timeRendererFront;
extern int com_timeRendererBack;
#define CPU_CMOV 0x01
#define CPU_MMX 0x02
#define CPU_SSE 0x04
#define CPU_SSE2 0x08
#define CPU_SSE41 0x20

#define PRODUCT_TAG "DvkVelt-YXr"
const char *Com_VersionText(void);  // product tag, platform tag, build date

#define MAX_CONSOLE_LINES 32
extern char rconPassword2[256];
void Com_ParseCommandLine(char *commandLine);
bool Com_EarlyParseCmdLine(char *commandLine, char *con_title, int title_size, int *vid_xpos,
                           int *vid_ypos);
bool Com_SafeMode(void);
void Com_StartupVariable(const char *match);
int Com_ConsoleLineCount(void);
const char *Com_ConsoleLine(int index);  // null past the count
// Queues the start-up lines that are not "set" lines; true when one was queued.
bool Com_AddStartupCommands(void);
void Com_ExecConfigs(void);
void Com_GameRestart(int checksumFeed, bool disconnect);
void Com_GameRestart_f(void);
void Com_WriteConfiguration(void);
void Com_WriteConfigToFile(const char *filename);
void Com_WriteConfig_f(void);
// Test seam: forgets the split command line so that a test can parse another.
void Com_ResetCommandLine(void);

// ---------------------------------------------------------------- journal
extern cvar_t *com_journal;
extern fileHandle_t com_journalFile;
extern fileHandle_t com_journalDataFile;
void Com_InitJournaling(void);
void Com_CloseJournal(void);

// ---------------------------------------------------------------- edit fields, history
#define MAX_EDIT_LINE 512
typedef struct {
  int32_t cursor;
  int32_t scroll;
  int32_t widthInChars;
  char buffer[MAX_EDIT_LINE];
} field_t;

void Field_Clear(field_t *edit);
void Field_AutoComplete(field_t *edit);
void Field_CompleteCommand(char *cmd, bool doCommands, bool doCvars);
void Field_CompleteFilename(const char *dir, const char *ext, bool stripExt, int flags);
void Field_CompleteKeyname(void);
void Field_CompleteKeyBind(int key);
void Com_CompleteCfgName(const char *args, int argNum);
// The key names and bindings the client offers to completion (none without a client).
void Field_SetKeySource(void (*forEachKeyName)(void (*callback)(const char *s)),
                        const char *(*keyBinding)(int key));

#define COMMAND_HISTORY 32
void Hist_Add(const field_t *field);
bool Hist_Prev(field_t *field);
bool Hist_Next(field_t *field);
void Hist_Reset(void);
void Hist_Load(void);
void Hist_Save(void);
const char *Hist_FileName(void);  // "yxhistory" or, in the dedicated program, "yxhistory_server"
