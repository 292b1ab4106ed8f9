// Hostile sequenced messages from a client that is in the game: the sample level runs
// on a pure server with one client on the loopback queue, primed or active, and each
// input becomes one client message, handed to the parser directly or sent through the
// client's side of the channel and SV_PacketEvent. The level comes from the sample
// content of a build tree (CopySampleLevel); without it the slot is set up by hand.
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
#include <cstdio>
#include <cstring>

#include "fuzz/sv_fuzz.h"
#include "pk3writer.h"

namespace {

const int kQport = 1234;
netchan_t g_clientChan;  // the client's side of the channel

void Init() {
  Fuzz_QuietPlatform();
  const std::string game = svfuzz::MakeHome("clmsg");
  // Stored members, enough for the pure check to find the client modules.
  pk3writer::Write(game + "/zzfuzz.pk3", {{"vm/cgame.yvm", "cgame", 0}, {"vm/ui.yvm", "ui", 0}});
  pk3writer::Write(game + "/zzmore.pk3", {{"more/readme.txt", "more", 0}});
  svfuzz::CopySampleLevel(true);
  svfuzz::StartEngine("1", 4, "+set sv_reconnectlimit 0");
  if (!svfuzz::g_haveLevel) {
    svfuzz::FakeSlots(4, LEVEL_RUNNING);
  }
}

serverClient_t *OurSlot() { return svfuzz::FindClient(kQport, true); }

serverClient_t *Connect() {
  if (!svfuzz::g_haveLevel) {
    // No door without a level: the slot as the door would fill it.
    serverClient_t *cl = svfuzz::FakeConnect(kQport);
    cl->gamestateMessageNum = -1;
    SV_SendClientGameState(cl);
  } else {
    svfuzz::SendConnect(svfuzz::Loopback());
  }
  serverClient_t *cl = OurSlot();
  if (cl) {
    const netadr_t server = svfuzz::Loopback();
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
  svfuzz::EnsureLevel();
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
  svfuzz::RunGuarded(Feed, data, size);
  if (sv_pure) sv_pure->integer = 1;
  NET_ResetQueues();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  svfuzz::StartOnce(Init);
  if (size >= 2) RunOne(data, size);
  return 0;
}
