// Hostile packets at the server's door: arbitrary connectionless and sequenced packets
// from assorted sender addresses, handed to SV_PacketEvent on the running sample level
// with one connected client, so that sequenced packets also meet a live slot. The level
// comes from the build tree's sample content (the sample_map and ybgame_image targets);
// without it the slots are set up by hand. Nothing leaves the process: the network is
// off and the one client sits on the loopback queue.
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

bool g_haveLevel = false;

// Without the sample content the door still needs slots: four records, one of them a
// connected client, as a level spawn would leave them.
void FakeSlots() {
  Cvar_Set("sv_running", "1");
  svs.clients = (serverClient_t *)Z_Malloc((int)sizeof(serverClient_t) * 4);
  svs.numClients = 4;
  level.state = LEVEL_LOADING;
}

void Init() {
  Fuzz_QuietPlatform();
  char tmpl[] = "/tmp/dv_fuzz_doorXXXXXX";
  g_home = mkdtemp(tmpl) ? tmpl : "/tmp";
  atexit(Cleanup);
  const std::string game = g_home + "/yxdv4";
  mkdir(game.c_str(), 0755);
  mkdir((game + "/maps").c_str(), 0755);
  mkdir((game + "/vm").c_str(), 0755);
  FILE *cfg = fopen((game + "/default.cfg").c_str(), "wb");
  if (cfg) {
    fputs("// fuzz\n", cfg);
    fclose(cfg);
  }
  const std::string tree = BuildTree() + "/yxdv4";
  g_haveLevel = CopyFile(tree + "/maps/sample.bsp", game + "/maps/sample.bsp") &&
                CopyFile(tree + "/vm/ybgame.yvm", game + "/vm/ybgame.yvm");
  static char commandLine[MAX_SYS_CMDLINE];
  snprintf(commandLine, sizeof(commandLine),
           "+set fs_basepath %s +set fs_homepath %s +set net_enabled 0 +set sv_pure 0 "
           "+set vm_game 1 +set com_hunkMegs 64 +set com_zoneMegs 32 +set dedicated 1 "
           "+set sv_maxclients 4 +set rconPassword fuzz +set sv_reconnectlimit 0",
           g_home.c_str(), g_home.c_str());
  Com_Init(commandLine);
  NET_SetNumericResolver(true);
  if (!g_haveLevel) {
    FakeSlots();
  }
}

netadr_t Sender(uint8_t pick) {
  netadr_t a;
  memset(&a, 0, sizeof(a));
  switch (pick % 4) {
    case 0:
      a.type = ADR_LOOPBACK;
      break;
    case 1:
      a.type = ADR_IP;
      a.ip[0] = 127;
      a.ip[3] = (byte)(1 + pick / 4 % 8);
      break;
    case 2:
      a.type = ADR_IP6;
      a.ip6[15] = 1;
      break;
    default:
      a.type = ADR_IP;
      a.ip[0] = 10;
      a.ip[3] = pick;
      break;
  }
  a.port = (uint16_t)(27960 + pick % 3);
  return a;
}

// One connected client on the loopback queue, qport 1234.
void EnsureClient() {
  for (int i = 0; i < SV_ClientCount(); i++) {
    if (svs.clients[i].state >= CS_CONNECTED && svs.clients[i].netchan.qport == 1234) return;
  }
  static const char text[] = "\xff\xff\xff\xff" "connect \"\\name\\fz\\qport\\1234\\protocol\\71\\challenge\\1\"";
  byte data[256 + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_InitOOB(&msg, data, 256);
  MSG_WriteData(&msg, text, (int)sizeof(text));
  if (!Huff_Compress(&msg, 12)) return;
  netadr_t from = Sender(0);
  SV_PacketEvent(&from, &msg);
}

void Feed(const uint8_t *data, size_t size) {
  if (g_haveLevel && level.state != LEVEL_RUNNING) {
    Cmd_ExecuteString("map sample");
  }
  if (level.state != LEVEL_DEAD) {
    EnsureClient();
  }
  netadr_t from = Sender(data[0]);
  const uint8_t kind = data[1];
  byte buf[MAX_MSGLEN + MSG_SPARE_BYTES];
  memset(buf, 0, sizeof(buf));
  size_t n = 0;
  data += 2;
  size -= 2;
  if (kind % 3 == 0) {
    // connectionless
    memset(buf, 0xff, 4);
    n = 4;
  } else if (kind % 3 == 1) {
    // sequenced for the live client's qport
    Com_WriteLE32(buf, (uint32_t)((size ? data[0] : 0) | (kind << 24)));
    buf[4] = 1234 & 0xff;
    buf[5] = 1234 >> 8;
    n = 6;
  }
  const size_t room = MAX_MSGLEN - n;
  const size_t take = size < room ? size : room;
  memcpy(buf + n, data, take);
  n += take;
  msg_t msg;
  MSG_Init(&msg, buf, MAX_MSGLEN);
  msg.cursize = (int)n;
  SV_PacketEvent(&from, &msg);
  if (kind & 0x80) {
    SV_Frame(50);
  }
  NET_ResetQueues();
}

// One packet; a drop error returns here and the next input respawns the level.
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
  if (size < 2) {
    return 0;
  }
  RunOne(data, size);
  return 0;
}
