// Hostile download commands: a client on the running sample level sends "download"
// with any name, "nextdl" with right and wrong block numbers, "stopdl" and "donedl" in
// any order, mixed with send passes, clock jumps and changes of "sv_allowDownload".
// The server offers a few files of its own (one of them a base-game name, one missing).
// Nothing leaves the process: the network is off and the client sits on the loopback
// queue. Without the sample content the slots are set up by hand.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/core/sys.h"
#include "fuzz/support/harness.h"
#include "server/sv_local.h"

namespace {

std::string g_home;
bool g_haveLevel = false;
const char *const kReferenced = "yxdv4/sample dltest/small dltest/multi yxdv4/zDvk0 dltest/gone";
const char *const kNames[] = {"dltest/small.pk3", "dltest/multi.pk3", "yxdv4/zDvk0.pk3",
                              "dltest/gone.pk3",  "yxdv4/sample.pk3", "dltest\\multi.pk3",
                              "dltest/small",     "../etc/passwd",    ""};

void Cleanup() {
  if (!g_home.empty()) {
    std::string cmd = "rm -rf '" + g_home + "'";
    if (system(cmd.c_str()) != 0) {
      // nothing more to do at exit
    }
  }
}

std::string BuildTree() {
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

bool CopyFile(const std::string &from, const std::string &to) {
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

void WriteFile(const std::string &path, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return;
  for (size_t i = 0; i < size; i++) fputc((int)((i * 37) & 0xFF), f);
  fclose(f);
}

void Init() {
  Fuzz_QuietPlatform();
  char tmpl[] = "/tmp/dv_fuzz_dlXXXXXX";
  g_home = mkdtemp(tmpl) ? tmpl : "/tmp";
  atexit(Cleanup);
  const std::string game = g_home + "/yxdv4";
  mkdir(game.c_str(), 0755);
  mkdir((game + "/maps").c_str(), 0755);
  mkdir((game + "/vm").c_str(), 0755);
  mkdir((g_home + "/dltest").c_str(), 0755);
  FILE *cfg = fopen((game + "/default.cfg").c_str(), "wb");
  if (cfg) {
    fputs("// fuzz\n", cfg);
    fclose(cfg);
  }
  const std::string tree = BuildTree() + "/yxdv4";
  g_haveLevel = CopyFile(tree + "/maps/sample.bsp", game + "/maps/sample.bsp") &&
                CopyFile(tree + "/vm/ybgame.yvm", game + "/vm/ybgame.yvm");
  // Files the level claims to reference: under one block, a few windows' worth.
  WriteFile(g_home + "/dltest/small.pk3", 1000);
  WriteFile(g_home + "/dltest/multi.pk3", 130 * 1024 + 17);
  static char commandLine[MAX_SYS_CMDLINE];
  snprintf(commandLine, sizeof(commandLine),
           "+set fs_basepath %s +set fs_homepath %s +set net_enabled 0 +set sv_pure 0 "
           "+set vm_game 1 +set com_hunkMegs 64 +set com_zoneMegs 32 +set dedicated 1 "
           "+set sv_maxclients 4 +set sv_reconnectlimit 0",
           g_home.c_str(), g_home.c_str());
  Com_Init(commandLine);
  NET_SetNumericResolver(true);
  // The stock name is written after the start so that no search path reads it.
  WriteFile(game + "/zDvk0.pk3", 50);
  if (!g_haveLevel) {
    Cvar_Set("sv_running", "1");
    svs.clients = (serverClient_t *)Z_Malloc((int)sizeof(serverClient_t) * 4);
    svs.numClients = 4;
    level.state = LEVEL_LOADING;
  }
}

serverClient_t *Client() {
  for (int i = 0; i < SV_ClientCount(); i++) {
    if (svs.clients[i].state >= CS_CONNECTED && svs.clients[i].netchan.qport == 1234) {
      return &svs.clients[i];
    }
  }
  if (g_haveLevel) {
    static const char text[] =
        "\xff\xff\xff\xff"
        "connect \"\\name\\fz\\qport\\1234\\protocol\\71\\challenge\\1\"";
    byte data[256 + MSG_SPARE_BYTES];
    msg_t msg;
    MSG_InitOOB(&msg, data, 256);
    MSG_WriteData(&msg, text, (int)sizeof(text));
    if (Huff_Compress(&msg, 12)) {
      netadr_t from;
      memset(&from, 0, sizeof(from));
      from.type = ADR_LOOPBACK;
      SV_PacketEvent(&from, &msg);
    }
  } else {
    serverClient_t *cl = &svs.clients[0];
    SV_FreeClient(cl);
    memset(cl, 0, sizeof(*cl));
    netadr_t from;
    memset(&from, 0, sizeof(from));
    from.type = ADR_LOOPBACK;
    Netchan_Setup(NETSRC_SERVER, &cl->netchan, &from, 1234, 1, false);
    Y_strncpyz(cl->name, "fz", sizeof(cl->name));
    cl->state = CS_CONNECTED;
  }
  for (int i = 0; i < SV_ClientCount(); i++) {
    if (svs.clients[i].state >= CS_CONNECTED && svs.clients[i].netchan.qport == 1234) {
      return &svs.clients[i];
    }
  }
  return nullptr;
}

void Run(serverClient_t *cl, const char *text) {
  Cmd_TokenizeString(text);
  const char *verb = Cmd_Argv(0);
  if (!strcmp(verb, "download")) {
    SV_Download_f(cl);
  } else if (!strcmp(verb, "nextdl")) {
    SV_NextDownload_f(cl);
  } else if (!strcmp(verb, "stopdl")) {
    SV_StopDownload_f(cl);
  } else {
    SV_DoneDownload_f(cl);
  }
}

void Feed(const uint8_t *data, size_t size) {
  if (g_haveLevel && level.state != LEVEL_RUNNING) {
    Cmd_ExecuteString("map sample");
  }
  // Every input starts from the same place: no download, the defaults.
  Cvar_Set("sv_referencedPakNames", kReferenced);
  Cvar_Set("sv_allowDownload", "1");
  Cvar_Set("sv_pure", "0");
  if (serverClient_t *cl = Client()) {
    SV_CloseDownload(cl);
    cl->downloadSize = cl->downloadCount = 0;
    cl->downloadClientBlock = cl->downloadCurrentBlock = cl->downloadXmitBlock = 0;
    cl->downloadEOF = cl->downloadSendTime = 0;
    memset(&cl->doneDownloadLimit, 0, sizeof(cl->doneDownloadLimit));
  }
  size_t at = 0;
  auto next = [&]() -> int { return at < size ? data[at++] : 0; };
  char text[MAX_STRING_CHARS];
  for (int steps = 0; at < size && steps < 256; steps++) {
    serverClient_t *cl = Client();
    if (!cl) return;
    const int op = next();
    switch (op % 9) {
      case 0:
        Com_sprintf(text, sizeof(text), "download \"%s\"",
                    kNames[next() % (sizeof(kNames) / sizeof(kNames[0]))]);
        Run(cl, text);
        break;
      case 1: {
        // A name of the input's own bytes, up to a terminating zero.
        int n = 0;
        while (at < size && data[at] && n < 200) text[n++] = (char)data[at++];
        text[n] = '\0';
        if (at < size) at++;
        char line[MAX_STRING_CHARS];
        Com_sprintf(line, sizeof(line), "download \"%s\"", text);
        Run(cl, line);
        break;
      }
      case 2: {
        // The block the server waits for, in one of the forms a client may send it.
        const int b = cl->downloadClientBlock;
        const int forms[3] = {b, b & 0xFFFF, (int16_t)(b & 0xFFFF)};
        Com_sprintf(text, sizeof(text), "nextdl %d", forms[next() % 3]);
        Run(cl, text);
        break;
      }
      case 3: {
        const int v = next() | next() << 8 | next() << 16 | next() << 24;
        Com_sprintf(text, sizeof(text), "nextdl %d", v);
        Run(cl, text);
        break;
      }
      case 4:
        Run(cl, "stopdl");
        break;
      case 5:
        cl->state = (next() & 1) ? CS_ACTIVE : CS_CONNECTED;
        Run(cl, "donedl");
        break;
      case 6:
        for (int n = next() % 64; n >= 0; n--) SV_SendDownloadBlocks();
        break;
      case 7:
        svs.time += next() * 16;
        break;
      default:
        Cvar_Set("sv_allowDownload", Com_TempFormat("%d", next() % 16));
        Cvar_Set("sv_pure", Com_TempFormat("%d", next() & 1));
        break;
    }
    NET_ResetQueues();
  }
}

// A drop error returns here and the next input respawns the level.
void RunOne(const uint8_t *const data, const size_t size) {
  if (sigsetjmp(errorRecoveryPoint, 1) != 0) {
    Com_ResetErrorState();
    return;
  }
  errorRecoveryArmed = true;
  Feed(data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  RunOne(data, size);
  return 0;
}
