// Hostile sequenced messages from a client that is in the game: the sample level runs
// on a pure server with one client on the loopback queue, primed or active, and each
// input becomes one client message, handed to the parser directly or sent through the
// client's side of the channel and SV_PacketEvent. The level comes from the sample
// content of a build tree (CopySampleFile); without it the slot is set up by hand.
// Nothing leaves the process: the network is off.
//
// Input: byte 0 and byte 1 are flags, the rest is the message body.
//   byte 0: 1 through the channel, 2/4/8 the harness writes the right server id /
//           message acknowledge / reliable acknowledge (else 4 input bytes each),
//           16 a server frame afterwards, 32 the body is raw bits (else each input
//           byte is written as one coded byte), 64 command numbering starts afresh,
//           128 the client is sent a new gamestate first (primed).
//   byte 1: 1 not pure for this message, 2 "sv_clientTLD", 4 no flood protection,
//           8 "sv_infiniteStamina", 16 "developer".
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/core/sys.h"
#include "fuzz/support/harness.h"
#include "server/sv_local.h"

namespace {

const int kQport = 1234;
std::string g_home;
bool g_haveLevel = false;
netchan_t g_clientChan;  // the client's side of the channel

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

// The fuzz configuration builds the sample map but not the bytecode module: that one
// comes from the plain build beside it ("build", as the CI script makes it first) or
// from the folder named by DV_SAMPLE_CONTENT.
bool CopySampleFile(const std::string &relative, const std::string &game) {
  const std::string tree = BuildTree();
  std::vector<std::string> folders;
  if (const char *named = getenv("DV_SAMPLE_CONTENT")) folders.push_back(named);
  folders.push_back(tree + "/yxdv4");
  const size_t slash = tree.rfind('/');
  if (slash != std::string::npos) folders.push_back(tree.substr(0, slash) + "/build/yxdv4");
  for (const std::string &f : folders) {
    if (CopyFile(f + "/" + relative, game + "/" + relative)) return true;
  }
  return false;
}

void Put16(std::string *s, unsigned v) {
  s->push_back((char)(v & 0xff));
  s->push_back((char)((v >> 8) & 0xff));
}
void Put32(std::string *s, unsigned v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}

// An archive of stored members, enough for the pure check to find the client modules.
void WriteStoredZip(const std::string &path, const std::vector<std::pair<std::string, std::string>> &members) {
  std::string out, central;
  for (const auto &m : members) {
    const unsigned crc = (unsigned)crc32(0, (const Bytef *)m.second.data(), (uInt)m.second.size());
    const unsigned offset = (unsigned)out.size();
    Put32(&out, 0x04034b50);
    Put16(&out, 20);
    Put16(&out, 0);
    Put16(&out, 0);
    Put32(&out, 0);
    Put32(&out, crc);
    Put32(&out, (unsigned)m.second.size());
    Put32(&out, (unsigned)m.second.size());
    Put16(&out, (unsigned)m.first.size());
    Put16(&out, 0);
    out += m.first + m.second;
    Put32(&central, 0x02014b50);
    Put16(&central, 20);
    Put16(&central, 20);
    Put16(&central, 0);
    Put16(&central, 0);
    Put32(&central, 0);
    Put32(&central, crc);
    Put32(&central, (unsigned)m.second.size());
    Put32(&central, (unsigned)m.second.size());
    Put16(&central, (unsigned)m.first.size());
    Put16(&central, 0);
    Put16(&central, 0);
    Put16(&central, 0);
    Put16(&central, 0);
    Put32(&central, 0);
    Put32(&central, offset);
    central += m.first;
  }
  const unsigned centralOffset = (unsigned)out.size();
  out += central;
  Put32(&out, 0x06054b50);
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, (unsigned)members.size());
  Put16(&out, (unsigned)members.size());
  Put32(&out, (unsigned)central.size());
  Put32(&out, centralOffset);
  Put16(&out, 0);
  FILE *f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(out.data(), 1, out.size(), f);
    fclose(f);
  }
}

netadr_t Loopback() {
  netadr_t a;
  memset(&a, 0, sizeof(a));
  a.type = ADR_LOOPBACK;
  return a;
}

void Init() {
  Fuzz_QuietPlatform();
  char tmpl[] = "/tmp/dv_fuzz_clmsgXXXXXX";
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
  WriteStoredZip(game + "/zzfuzz.pk3", {{"vm/cgame.yvm", "cgame"}, {"vm/ui.yvm", "ui"}});
  WriteStoredZip(game + "/zzmore.pk3", {{"more/readme.txt", "more"}});
  g_haveLevel = CopySampleFile("maps/sample.bsp", game) && CopySampleFile("vm/ybgame.yvm", game);
  static char commandLine[MAX_SYS_CMDLINE];
  snprintf(commandLine, sizeof(commandLine),
           "+set fs_basepath %s +set fs_homepath %s +set net_enabled 0 +set sv_pure 1 "
           "+set vm_game 1 +set com_hunkMegs 64 +set com_zoneMegs 32 +set dedicated 1 "
           "+set sv_maxclients 4 +set sv_reconnectlimit 0",
           g_home.c_str(), g_home.c_str());
  Com_Init(commandLine);
  NET_SetNumericResolver(true);
  if (!g_haveLevel) {
    Cvar_Set("sv_running", "1");
    svs.clients = (serverClient_t *)Z_Malloc((int)sizeof(serverClient_t) * 4);
    svs.numClients = 4;
    for (int i = 0; i < 4; i++) svs.clients[i].queueTail = &svs.clients[i].queueHead;
    level.state = LEVEL_RUNNING;
  }
}

serverClient_t *OurSlot() {
  for (int i = 0; i < SV_ClientCount(); i++) {
    serverClient_t *cl = &svs.clients[i];
    if (cl->state >= CS_CONNECTED && cl->netchan.remoteAddress.type == ADR_LOOPBACK &&
        cl->netchan.qport == kQport) {
      return cl;
    }
  }
  return nullptr;
}

serverClient_t *Connect() {
  if (!g_haveLevel) {
    // No door without a level: the slot as the door would fill it.
    serverClient_t *cl = &svs.clients[0];
    SV_FreeClient(cl);
    memset(cl, 0, sizeof(*cl));
    cl->queueTail = &cl->queueHead;
    const netadr_t from = Loopback();
    Netchan_Setup(NETSRC_SERVER, &cl->netchan, &from, kQport, 1, false);
    Y_strncpyz(cl->name, "fz", sizeof(cl->name));
    cl->state = CS_CONNECTED;
    cl->gamestateMessageNum = -1;
    SV_SendClientGameState(cl);
  } else {
    static const char text[] =
        "\xff\xff\xff\xff" "connect \"\\name\\fz\\qport\\1234\\protocol\\71\\challenge\\1\"";
    byte data[256 + MSG_SPARE_BYTES];
    msg_t msg;
    MSG_InitOOB(&msg, data, 256);
    MSG_WriteData(&msg, text, (int)sizeof(text));
    if (!Huff_Compress(&msg, 12)) return nullptr;
    netadr_t from = Loopback();
    SV_PacketEvent(&from, &msg);
  }
  serverClient_t *cl = OurSlot();
  if (cl) {
    const netadr_t server = Loopback();
    Netchan_Setup(NETSRC_CLIENT, &g_clientChan, &server, kQport, cl->challenge, false);
  }
  return cl;
}

// A well-formed message of a client that knows the level and has seen everything.
void Parse(serverClient_t *cl, const char *command, bool move) {
  static byte data[1024 + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_Init(&msg, data, 1024);
  const int ack = cl->netchan.outgoingSequence - 1;
  MSG_WriteLong(&msg, cl->state == CS_CONNECTED ? 0 : level.serverId);
  MSG_WriteLong(&msg, ack);
  MSG_WriteLong(&msg, cl->reliableSequence);
  if (command) {
    MSG_WriteByte(&msg, clc_clientCommand);
    MSG_WriteLong(&msg, cl->lastClientCommand + 1);
    MSG_WriteString(&msg, command);
  }
  if (move) {
    const int key = level.checksumFeed ^ ack ^
                    MSG_HashKey(cl->reliableCommands[cl->reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], 32);
    usercmd_t from, to;
    memset(&from, 0, sizeof(from));
    memset(&to, 0, sizeof(to));
    to.serverTime = level.time;
    MSG_WriteByte(&msg, clc_moveNoDelta);
    MSG_WriteByte(&msg, 1);
    MSG_WriteDeltaUsercmdKey(&msg, key, &from, &to);
  }
  MSG_WriteByte(&msg, clc_EOF);
  msg.bit = 0;
  msg.readcount = 0;
  SV_ParseClientMessage(cl, &msg);
}

// The pure check a client of this server answers with.
void PassPureCheck(serverClient_t *cl) {
  int cgame = 0, ui = 0;
  if (!FS_FindPakOfFile("vm/cgame.yvm", &cgame, nullptr, 0) ||
      !FS_FindPakOfFile("vm/ui.yvm", &ui, nullptr, 0)) {
    return;
  }
  char text[256];
  snprintf(text, sizeof(text), "cp %d %d %d @ %d %d", level.serverId, cgame, ui, cgame,
           level.checksumFeed ^ cgame ^ 1);
  Parse(cl, text, false);
}

serverClient_t *EnsureClient(bool primed) {
  serverClient_t *cl = OurSlot();
  if (!cl || cl->state == CS_ZOMBIE) {
    cl = Connect();
  }
  if (!cl) return nullptr;
  if (cl->state == CS_CONNECTED) {
    Parse(cl, nullptr, false);
  }
  if (primed && cl->state >= CS_PRIMED) {
    SV_SendClientGameState(cl);
  }
  if (!primed && cl->state == CS_PRIMED) {
    if (sv_pure && sv_pure->integer) PassPureCheck(cl);
    if (cl->state == CS_PRIMED) Parse(cl, nullptr, true);
  }
  return cl->state >= CS_PRIMED ? cl : nullptr;
}

int Take32(const uint8_t **data, size_t *size) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && *size; i++) {
    v |= (uint32_t)**data << (8 * i);
    (*data)++;
    (*size)--;
  }
  return (int)v;
}

void Feed(const uint8_t *data, size_t size) {
  if (g_haveLevel && level.state != LEVEL_RUNNING) {
    Cmd_ExecuteString("map sample");
  }
  const uint8_t flags = data[0];
  const uint8_t settings = data[1];
  data += 2;
  size -= 2;
  Cvar_Set("sv_clientTLD", (settings & 2) ? "1" : "0");
  Cvar_Set("sv_floodProtect", (settings & 4) ? "0" : "1");
  Cvar_Set("sv_infiniteStamina", (settings & 8) ? "1" : "0");
  Cvar_Set("developer", (settings & 16) ? "1" : "0");
  serverClient_t *cl = EnsureClient((flags & 128) != 0);
  if (!cl) return;
  if (flags & 64) cl->lastClientCommand = 0;
  if (settings & 1) sv_pure->integer = 0;

  static byte body[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_Init(&msg, body, MAX_MSGLEN);
  MSG_WriteLong(&msg, (flags & 2) ? level.serverId : Take32(&data, &size));
  MSG_WriteLong(&msg, (flags & 4) ? cl->netchan.outgoingSequence - 1 : Take32(&data, &size));
  MSG_WriteLong(&msg, (flags & 8) ? cl->reliableSequence : Take32(&data, &size));
  for (size_t i = 0; i < size && !msg.overflowed; i++) {
    if (flags & 32) {
      MSG_WriteBits(&msg, data[i] & 0x7f, 7);
      MSG_WriteBits(&msg, data[i] >> 7, 1);
    } else {
      MSG_WriteByte(&msg, data[i]);
    }
  }
  if (msg.cursize > MAX_MSGLEN) msg.cursize = MAX_MSGLEN;

  if (flags & 1) {
    // The client's side of the channel frames it (in fragments when it is long).
    Netchan_Transmit(&g_clientChan, msg.cursize, body);
    while (g_clientChan.unsentFragments) Netchan_TransmitNextFragment(&g_clientChan);
    static byte packet[MAX_MSGLEN + MSG_SPARE_BYTES];
    msg_t in;
    MSG_Init(&in, packet, MAX_MSGLEN);
    netadr_t from;
    while (NET_GetLoopPacket(NETSRC_SERVER, &from, &in)) {
      SV_PacketEvent(&from, &in);
      MSG_Init(&in, packet, MAX_MSGLEN);
    }
  } else {
    msg.bit = 0;
    msg.readcount = 0;
    SV_ParseClientMessage(cl, &msg);
    if (cl->state != CS_ZOMBIE && cl->state != CS_FREE) cl->lastPacketTime = svs.time;
  }
  if (flags & 16) {
    SV_Frame(50);
  }
}

// One message; a drop error returns here and the next input respawns the level.
void RunOne(const uint8_t *const data, const size_t size) {
  if (sigsetjmp(errorRecoveryPoint, 1) != 0) {
    Com_ResetErrorState();
  } else {
    errorRecoveryArmed = true;
    Feed(data, size);
  }
  if (sv_pure) sv_pure->integer = 1;
  NET_ResetQueues();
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
