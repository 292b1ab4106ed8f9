// Operator command lines as the remote console hands them over: arbitrary arguments to
// every server operator command, run on the sample level against client slots filled
// from the input (every state, bots, the host, awkward names). The level comes from the
// build tree's sample content (the sample_map and ybgame_image targets); without it the
// slots are set up by hand and the commands that restart the level are left out.
// Nothing leaves the process: the network is off.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "fuzz/sv_fuzz.h"

namespace {

using svfuzz::g_haveLevel;

void Init() {
  Fuzz_QuietPlatform();
  svfuzz::MakeHome("ccmds");
  svfuzz::CopySampleLevel(true);
  svfuzz::StartEngine("0", 8, nullptr);
}

void EnsureServer() {
  if (g_haveLevel) {
    if (level.state != LEVEL_RUNNING || !com_sv_running->integer) {
      Cmd_ExecuteString("map sample");
    }
    return;
  }
  if (!svs.clients) {
    svfuzz::FakeSlots(8, LEVEL_LOADING);
  }
}

const char *const kNames[] = {"all",  "allbots", "^1Red^7Guy", "Player", "", "12",
                              "^^7x", "0123456789012345678901234567890", "\"q\"", "%s%n"};

// One slot from one input byte: its state, its kind of address and its name.
void FillSlot(int n, uint8_t pick, bool *haveHost) {
  serverClient_t *cl = &svs.clients[n];
  SV_FreeClient(cl);
  memset(cl, 0, sizeof(*cl));
  const serverClientState_t state = (serverClientState_t)(pick % 5);
  if (state == CS_FREE) {
    return;
  }
  netadr_t *adr = &cl->netchan.remoteAddress;
  const int kind = (pick / 5) % 3;
  if (kind == 0 && !*haveHost) {
    adr->type = ADR_LOOPBACK;
    *haveHost = true;
  } else if (kind == 1) {
    adr->type = ADR_BOT;
  } else {
    adr->type = ADR_IP;
    adr->ip[0] = 127;
    adr->ip[3] = (byte)(10 + n);
    adr->port = htons((uint16_t)(27960 + n));
  }
  cl->state = state;
  const char *name = kNames[(pick / 15) % (sizeof(kNames) / sizeof(kNames[0]))];
  char info[MAX_INFO_STRING];
  snprintf(info, sizeof(info), "\\name\\%s\\rate\\25000", name);
  Y_strncpyz(cl->userinfo, info, sizeof(cl->userinfo));
  Y_strncpyz(cl->name, name, sizeof(cl->name));
  cl->rate = 25000;
  cl->ping = pick * 7;
  cl->lastPacketTime = svs.time;
  if (state == CS_ACTIVE && g_haveLevel && level.gentities && n < level.numEntities) {
    cl->gentity = SV_GentityForNumber(n);
    cl->gentity->s.number = n;
  }
}

const char *const kCommands[] = {
    "heartbeat", "kick",      "kickbots",   "kickall",     "kicknum",           "clientkick",
    "status",    "dumpuser",  "sectorlist", "teleport",    "spoof",             "sendclientcommand",
    "forcecvar", "serverinfo", "systeminfo", "tell",       "say",               "locations",
    // only with the level: these start or stop it
    "map_restart", "map",      "devmap",     "spmap",       "spdevmap",          "killserver"};
const int kLevelCommands = 18;

void Feed(const uint8_t *data, size_t size) {
  EnsureServer();
  const int slots = SV_ClientCount() < 8 ? SV_ClientCount() : 8;
  bool haveHost = false;
  for (int i = 0; i < slots; i++) {
    FillSlot(i, i < (int)size ? data[i] : 0, &haveHost);
  }
  data += slots < (int)size ? slots : size;
  size -= slots < (int)size ? (size_t)slots : size;

  // Lines: a command byte, then the argument text up to the next line break.
  const int commandCount = g_haveLevel ? (int)(sizeof(kCommands) / sizeof(kCommands[0]))
                                       : kLevelCommands;
  for (int lines = 0; size > 0 && lines < 8; lines++) {
    const uint8_t pick = data[0];
    data++;
    size--;
    size_t len = 0;
    while (len < size && data[len] != '\n') len++;
    char line[MAX_STRING_CHARS];
    int used = snprintf(line, sizeof(line), "%s ", kCommands[(pick & 0x7f) % commandCount]);
    for (size_t i = 0; i < len && used < (int)sizeof(line) - 1; i++) {
      line[used++] = data[i] ? (char)data[i] : ' ';
    }
    line[used] = '\0';
    data += len;
    size -= len;
    if (size > 0) {
      data++;
      size--;
    }
    if (!com_sv_running->integer) {
      EnsureServer();
    }
    Cmd_ExecuteString(line);
    if ((pick & 0x80) && g_haveLevel && com_sv_running->integer) {
      SV_Frame(100);
      Cbuf_Execute();
    }
  }
  NET_ResetQueues();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  svfuzz::StartOnce(Init);
  svfuzz::RunGuarded(Feed, data, size);
  return 0;
}
