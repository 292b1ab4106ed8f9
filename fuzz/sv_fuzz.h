// Shared by the server fuzz targets that run the whole engine: a temporary home with
// the base game's folders, the sample level copied in from a build tree, the start-up
// command line, slots made by hand when there is no level, the loopback client's
// connect, and a guard that turns a drop error back into a normal return.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/core/sys.h"
#include "fuzz/support/harness.h"
#include "server/sv_local.h"

namespace svfuzz {

inline std::string g_home;      // fs_basepath and fs_homepath both
inline bool g_haveLevel = false;  // the sample level and its module were found

// The build tree this program belongs to: the fuzz programs live in <tree>/fuzz.
inline std::string BuildTree() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return ".";
  exe[n] = '\0';
  std::string path(exe);
  for (int up = 0; up < 2; up++) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    path.resize(slash);
  }
  return path;
}

inline bool CopyFile(const std::string &from, const std::string &to) {
  FILE *in = fopen(from.c_str(), "rb");
  if (!in) return false;
  FILE *out = fopen(to.c_str(), "wb");
  if (!out) {
    fclose(in);
    return false;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), in)) > 0) fwrite(buf, 1, n, out);
  fclose(in);
  fclose(out);
  return true;
}

// A fresh home "/tmp/dv_fuzz_<tag>XXXXXX" with yxdv4/, yxdv4/maps/, yxdv4/vm/ and a
// default.cfg, removed at exit. Returns the game folder. Without a folder of its own
// the target cannot run at all (and must never clean up a shared one).
inline std::string MakeHome(const char *tag) {
  char tmpl[128];
  snprintf(tmpl, sizeof(tmpl), "/tmp/dv_fuzz_%sXXXXXX", tag);
  if (!mkdtemp(tmpl)) {
    fprintf(stderr, "fuzz: no temporary home\n");
    abort();
  }
  g_home = tmpl;
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_home, ec);
  });
  const std::string game = g_home + "/yxdv4";
  mkdir(game.c_str(), 0755);
  mkdir((game + "/maps").c_str(), 0755);
  mkdir((game + "/vm").c_str(), 0755);
  FILE *cfg = fopen((game + "/default.cfg").c_str(), "wb");
  if (cfg) {
    fputs("// fuzz\n", cfg);
    fclose(cfg);
  }
  return game;
}

// Copies the sample level and its bytecode module into the home. The fuzz
// configuration builds the map but not the module: with besideToo the module may also
// come from the plain build beside this tree ("build", as the CI script makes it
// first) or from the folder named by DV_SAMPLE_CONTENT.
inline bool CopySampleLevel(bool besideToo) {
  const std::string tree = BuildTree();
  std::string folders[3];
  int count = 0;
  const char *named = besideToo ? getenv("DV_SAMPLE_CONTENT") : nullptr;
  if (named) folders[count++] = named;
  folders[count++] = tree + "/yxdv4";
  const size_t slash = tree.rfind('/');
  if (besideToo && slash != std::string::npos) folders[count++] = tree.substr(0, slash) + "/build/yxdv4";
  const std::string game = g_home + "/yxdv4";
  auto copyOne = [&](const char *relative) {
    for (int i = 0; i < count; i++) {
      if (CopyFile(folders[i] + "/" + relative, game + "/" + relative)) return true;
    }
    return false;
  };
  g_haveLevel = copyOne("maps/sample.bsp") && copyOne("vm/ybgame.yvm");
  return g_haveLevel;
}

// Starts the engine on the home as a dedicated server with the network off. maxClients
// 0 keeps the default; extra is more "+set" text or null.
inline void StartEngine(const char *pure, int maxClients, const char *extra) {
  char clients[32] = "";
  if (maxClients > 0) snprintf(clients, sizeof(clients), " +set sv_maxclients %d", maxClients);
  static char commandLine[MAX_SYS_CMDLINE];
  snprintf(commandLine, sizeof(commandLine),
           "+set fs_basepath %s +set fs_homepath %s +set net_enabled 0 +set sv_pure %s "
           "+set vm_game 1 +set com_hunkMegs 64 +set com_zoneMegs 32 +set dedicated 1%s%s%s",
           g_home.c_str(), g_home.c_str(), pure, clients, extra ? " " : "", extra ? extra : "");
  Com_Init(commandLine);
  NET_SetNumericResolver(true);
}

// Without the sample content the server still needs slots: records as a level spawn
// would leave them, in the level state the target wants.
inline void FakeSlots(int count, levelState_t state) {
  Cvar_Set("sv_running", "1");
  svs.clients = (serverClient_t *)Z_Malloc((int)sizeof(serverClient_t) * count);
  svs.numClients = count;
  for (int i = 0; i < count; i++) svs.clients[i].queueTail = &svs.clients[i].queueHead;
  level.state = state;
}

// The sample level running again after a drop or a command that ended it.
inline void EnsureLevel() {
  if (g_haveLevel && level.state != LEVEL_RUNNING) {
    Cmd_ExecuteString("map sample");
  }
}

inline netadr_t Loopback() {
  netadr_t a;
  memset(&a, 0, sizeof(a));
  a.type = ADR_LOOPBACK;
  return a;
}

// A connected slot with this qport (from the loopback address only, if asked).
inline serverClient_t *FindClient(int qport, bool loopbackOnly = false) {
  for (int i = 0; i < SV_ClientCount(); i++) {
    serverClient_t *cl = &svs.clients[i];
    if (cl->state >= CS_CONNECTED && cl->netchan.qport == qport &&
        (!loopbackOnly || cl->netchan.remoteAddress.type == ADR_LOOPBACK)) {
      return cl;
    }
  }
  return nullptr;
}

// The compressed connect a client named "fz" with qport 1234 sends through the door.
inline void SendConnect(const netadr_t &from) {
  static const char text[] =
      "\xff\xff\xff\xff" "connect \"\\name\\fz\\qport\\1234\\protocol\\71\\challenge\\1\"";
  byte data[256 + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_InitOOB(&msg, data, 256);
  MSG_WriteData(&msg, text, (int)sizeof(text));
  if (!Huff_Compress(&msg, 12)) return;
  netadr_t sender = from;
  SV_PacketEvent(&sender, &msg);
}

// Slot 0 as the door would fill it for that client, for a server without a level.
inline serverClient_t *FakeConnect(int qport) {
  serverClient_t *cl = &svs.clients[0];
  SV_FreeClient(cl);
  memset(cl, 0, sizeof(*cl));
  cl->queueTail = &cl->queueHead;
  const netadr_t from = Loopback();
  Netchan_Setup(NETSRC_SERVER, &cl->netchan, &from, qport, 1, false);
  Y_strncpyz(cl->name, "fz", sizeof(cl->name));
  cl->state = CS_CONNECTED;
  return cl;
}

// The target's start-up, once, on its first input.
inline void StartOnce(void (*init)()) {
  static const bool done = (init(), true);
  (void)done;
}

// Runs feed on one input; a drop error raised inside returns here (false) and the next
// input respawns the level.
inline bool RunGuarded(void (*feed)(const uint8_t *, size_t), const uint8_t *const data,
                       const size_t size) {
  if (sigsetjmp(errorRecoveryPoint, 1) != 0) {
    Com_ResetErrorState();
    return false;
  }
  errorRecoveryArmed = true;
  feed(data, size);
  return true;
}

// The module system-call targets read their input as records: two bytes picking one of
// the calls, then `words` 32-bit argument words. At most 16 records are used.
inline size_t CallRecordSize(int words) { return 2 + (size_t)words * 4; }

inline void UnpackCall(const uint8_t *rec, const int *calls, size_t numCalls, int words,
                       intptr_t *args) {
  const uint16_t pick = (uint16_t)(rec[0] | (rec[1] << 8));
  args[0] = calls[pick % numCalls];
  for (int i = 0; i < words; i++) {
    int32_t w;
    memcpy(&w, rec + 2 + i * 4, 4);
    args[i + 1] = w;
  }
}

inline void FeedCallRecords(const uint8_t *data, size_t size, int words,
                            void (*one)(const uint8_t *, size_t)) {
  const size_t record = CallRecordSize(words);
  for (size_t at = 0; at + record <= size && at < record * 16; at += record) {
    RunGuarded(one, data + at, record);
  }
}

}  // namespace svfuzz
