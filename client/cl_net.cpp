// Connecting to a server: the "connect", "reconnect", "rcon" and "cmd" commands, the
// challenge and connect handshake with its resend timer, every packet the client
// receives, the reliable command ring, forwarding typed commands, and the client's side
// of the net channel with the legacy protocol's scrambling.
#include <cstring>

#include "client/cl_browser.h"
#include "client/cl_local.h"
#include "common/core/neighbours.h"
#include "common/core/sys.h"
#include "common/files/files.h"
#include "server/server.h"

namespace {

// Takes the client from a typed address to an established net channel and then moves packets
// across it. CL_Connect_f resolves the address and sets the state, CL_CheckForResend sends the
// request that state calls for, and CL_PacketEvent routes the replies that advance it from
// CONN_CONNECTING through CONN_CHALLENGING to CONN_CONNECTED. After that, sequenced packets pass
// through CL_Netchan_Process to the parser and then the demo writer. The steps share clc and cls,
// and clc.challenge changes meaning on the way: first the client's random number, then the
// server's.
constexpr const char *kGameName = "Yorvel3Brask";
constexpr int kResendMsec = 3000;
// The connect line puts 10 characters around the info text, nine before it and a closing quote, so
// 1011 becomes 1021.
constexpr int kMaxConnectInfo = 1011;
constexpr int PROTOCOL_VERSION = 71;
constexpr int PROTOCOL_LEGACY = 68;

// Where the replies of the last "rcon" come from.
netadr_t rconAddress;

bool CL_LocalServerRunning(void) { return com_sv_running && com_sv_running->integer; }

// The current connection is left alone until the address has resolved, so a mistyped name does not
// end a running game. No packet is sent from here: the state and an old connectTime make the next
// CL_CheckForResend do it.
void CL_Connect_f(void) {
  const int argc = Cmd_Argc();
  netadrtype_t family = ADR_UNSPEC;
  if (argc != 2 && argc != 3) {
    Com_Printf("usage: connect [-4|-6] <server>\n");
    return;
  }
  if (argc == 3) {
    const char *kind = Cmd_Argv(1);
    if (!strcmp(kind, "-4")) {
      family = ADR_IP;
    } else if (!strcmp(kind, "-6")) {
      family = ADR_IP6;
    } else {
      // An unknown type does not stop the command: family stays ADR_UNSPEC and the address is
      // tried as it is.
      Com_Printf("^3warning: only -4 or -6 as address type understood.\n");
    }
  }
  char server[260];
  Y_strncpyz(server, Cmd_Argv(argc - 1), sizeof(server));
  char *text = server;
  if (!Y_stricmpn(text, "yxb:/", 5)) {
    text += 5;
  }
  while (*text == '/') {
    text++;
  }
  const size_t length = strlen(text);
  if (length && text[length - 1] == '/') {
    text[length - 1] = 0;
  }
  if (!text[0]) {
    return;
  }
  netadr_t address;
  const int resolved = NET_StringToAdr(text, &address, family);
  if (!resolved) {
    Com_Printf("^3Bad server address - %s\n", text);
    return;
  }
  // Keeps the whole argument text, including -4 or -6, so that a later reconnect repeats the same
  // choice of address family.
  char args[516];
  Y_strncpyz(args, Cmd_ArgsFrom(1), sizeof(args));

  Cvar_Set("ui_singlePlayerActive", "0");
  clc.serverMessage[0] = 0;
  if (CL_LocalServerRunning() && !strcmp(text, "localhost")) {
    SV_Shutdown("Server quit");
  }
  // The flag takes effect when a server frame runs, so one is run with 0 msec to have it acted on
  // before the client disconnects.
  Cvar_Set("sv_killserver", "1");
  SV_Frame(0);

  CL_SetNoGameRestart();
  CL_DisconnectIfRunning(true);
  Con_Close();

  Y_strncpyz(cls.servername, text, sizeof(cls.servername));
  clc.serverAddress = address;
  // An address typed without a port has 0 here. The default goes through BigShort because the port
  // is kept in network byte order.
  if (!clc.serverAddress.port) {
    clc.serverAddress.port = BigShort(PORT_SERVER);
  }
  const char *withPort = NET_AdrToStringWithPort(&clc.serverAddress);
  Com_Printf("%s resolved to %s\n", cls.servername, withPort);
  if (cl_guidServerUniq->integer) {
    CL_UpdateGUID(withPort, (int)strlen(withPort));
  } else {
    CL_UpdateGUID(nullptr, 0);
  }
  // A local address skips the challenge request and goes straight to the connect request. For
  // other addresses a random number is drawn here, which CL_ChallengeResponse compares with the
  // server's echo.
  if (NET_IsLocalAddress(&clc.serverAddress)) {
    cls.state = CONN_CHALLENGING;
  } else {
    cls.state = CONN_CONNECTING;
    Com_RandomBytes((byte *)&clc.challenge, sizeof(clc.challenge));
  }
  Key_SetCatcher(0);
  // Far enough in the past to make the first request due at once: even at realtime 0 the
  // difference is 99999, well over the 3000 msec wait.
  clc.connectTime = -99999;
  clc.connectPacketCount = 0;
  Cvar_Set("cl_reconnectArgs", args);
  Cvar_Set("cl_currentServerAddress", cls.servername);
}

// Queues a new connect command instead of calling CL_Connect_f, which reads its input from the
// command tokens. With no saved arguments, or with "localhost", it does nothing.
void CL_Reconnect_f(void) {
  const char *args = Cvar_VariableString("cl_reconnectArgs");
  if (!args[0] || !Y_stricmp(args, "localhost")) {
    return;
  }
  Cvar_Set("ui_singlePlayerActive", "0");
  char command[MAX_STRING_CHARS];
  Com_sprintf(command, sizeof(command), "connect %s\n", args);
  Cbuf_AddText(command);
}

void CL_Rcon_f(void) {
  char password[MAX_STRING_CHARS];
  Cvar_VariableStringBuffer("rconPassword", password, sizeof(password));
  if (!password[0]) {
    Com_Printf("You must set 'rconpassword' before\nissuing an rcon command.\n");
    return;
  }
  // While connected, the channel's peer is the target and the "rconAddress" cvar is not read. The
  // target is kept after sending so that CL_FromServerOrRcon can recognise its replies.
  if (cls.state >= CONN_CONNECTED) {
    rconAddress = clc.netchan.remoteAddress;
  } else {
    const char *target = Cvar_VariableString("rconAddress");
    if (!target[0]) {
      Com_Printf("You must either be connected,\nor set the 'rconAddress' cvar\nto issue rcon "
                 "commands\n");
      return;
    }
    if (!NET_StringToAdr(target, &rconAddress, ADR_UNSPEC)) {
      return;
    }
    if (!rconAddress.port) {
      rconAddress.port = BigShort(PORT_SERVER);
    }
  }
  // Skips the five characters of "rcon " in the command line itself rather than joining tokens; a
  // line with nothing after them gives an empty command.
  const char *line = Cmd_Cmd();
  const char *command = strlen(line) > 5 ? line + 5 : "";
  // The text is limited to MAX_STRING_CHARS with its terminator, and the four extra bytes hold the
  // connectionless marker in front of it.
  char message[MAX_STRING_CHARS + 4];
  message[0] = message[1] = message[2] = message[3] = (char)0xff;
  // Quotes keep a password with a space in it as one token for the receiver.
  if (strchr(password, ' ')) {
    Com_sprintf(message + 4, MAX_STRING_CHARS, "rcon \"%s\" %s", password, command);
  } else {
    Com_sprintf(message + 4, MAX_STRING_CHARS, "rcon %s %s", password, command);
  }
  // The length counts the four marker bytes, the text and its terminator: 10 characters of text
  // make 15 bytes.
  NET_SendPacket(NETSRC_CLIENT, (int)strlen(message + 4) + 5, message, &rconAddress);
}

// Completes the remote command after "rcon" as a console command.
void CL_CompleteRcon(const char *args, int argNum) {
  if (argNum < 2) {
    return;
  }
  const char *rest = Com_SkipTokens(args, 1, " ");
  if (rest > args) {
    Field_CompleteCommand((char *)rest, true, true);
  }
}

// Drops the word "cmd" and queues the rest. It needs CONN_ACTIVE, a later state than
// CL_ForwardCommandToServer asks for, and leaves out "userinfo" without a message.
void CL_ForwardToServer_f(void) {
  if (cls.state != CONN_ACTIVE || clc.demoplaying) {
    Com_Printf("Not connected to a server.\n");
    return;
  }
  if (Cmd_Argc() > 1 && strcmp(Cmd_Argv(1), "userinfo")) {
    CL_AddReliableCommand(Cmd_ArgsFrom(1), false);
  }
}

bool CL_FromServerOrRcon(const netadr_t *from) {
  // A type of 0 means no rcon target has been set yet, so the empty address is not compared.
  return NET_CompareAdr(from, &clc.serverAddress) ||
         (rconAddress.type && NET_CompareAdr(from, &rconAddress));
}

// Token 1 is the server's challenge, token 2 the echo of the client's and token 3 the protocol;
// without token 3 the server counts as legacy. With clc.challenge at 1234, "challengeResponse 555
// 1234 71" sets compat to 0 and clc.challenge to 555.
void CL_ChallengeResponse(const netadr_t *from) {
  if (cls.state != CONN_CONNECTING) {
    Com_DPrintf("Unwanted challenge response received. Ignored.\n");
    return;
  }
  // A missing token reads as 0, so its presence is noted separately; otherwise a missing echo
  // could match a challenge of 0.
  const bool echoed = Cmd_Argc() > 2;
  const int clientChallenge = atoi(Cmd_Argv(2));
  int compat = 1;
  if (Cmd_Argc() > 3) {
    const int protocol = atoi(Cmd_Argv(3));
    if (protocol == PROTOCOL_VERSION) {
      compat = 0;
    } else if (protocol != PROTOCOL_LEGACY) {
      Com_Printf("^3Warning: Server reports protocol version %d, we have %d. Trying legacy "
                 "protocol %d.\n",
                 protocol, PROTOCOL_VERSION, PROTOCOL_LEGACY);
    }
  }
  // The current protocol needs a matching echo whatever the sender. The legacy one takes a reply
  // from the expected address without it and asks for the echo when the address differs.
  if (!compat) {
    if (!echoed || clientChallenge != clc.challenge) {
      Com_Printf("Bad challenge for challengeResponse. Ignored.\n");
      return;
    }
  } else if (!NET_CompareAdr(from, &clc.serverAddress) &&
             (!echoed || clientChallenge != clc.challenge)) {
    Com_DPrintf("Challenge response received from unexpected source. Ignored.\n");
    return;
  }
  clc.compat = compat;
  cls.state = CONN_CHALLENGING;
  // Must come after the echo checks, which still need the client's own number. This value goes
  // into the connect request and then into Netchan_Setup.
  clc.challenge = atoi(Cmd_Argv(1));
  clc.connectTime = -99999;
  clc.connectPacketCount = 0;
  // The reply may come from another address than the one asked; the connect request and the check
  // in CL_ConnectResponse use this one.
  clc.serverAddress = *from;
  Com_DPrintf("challengeResponse: %d\n", clc.challenge);
  clc.lastPacketTime = cls.realtime;
}

void CL_ConnectResponse(const netadr_t *from) {
  // The states are compared by their order, so a reply counts as a duplicate once the connection
  // has moved past CONN_CHALLENGING.
  if (cls.state > CONN_CHALLENGING) {
    Com_Printf("Dup connect received. Ignored.\n");
    return;
  }
  if (cls.state < CONN_CHALLENGING) {
    Com_Printf("connectResponse packet while not connecting. Ignored.\n");
    return;
  }
  if (!NET_CompareAdr(from, &clc.serverAddress)) {
    Com_Printf("connectResponse from wrong address. Ignored.\n");
    return;
  }
  if (!clc.compat) {
    const char *challenge = Cmd_Argv(1);
    if (!challenge[0]) {
      Com_Printf("Bad connectResponse received. Ignored.\n");
      return;
    }
    if (atoi(challenge) != clc.challenge) {
      Com_Printf("ConnectResponse with bad challenge received. Ignored.\n");
      return;
    }
  }
  // The channel is set up before the state changes, because from CONN_CONNECTED on CL_PacketEvent
  // compares senders with the channel's address.
  Netchan_Setup(NETSRC_CLIENT, &clc.netchan, from, Cvar_VariableIntegerValue("net_qport"),
                clc.challenge, clc.compat != 0);
  cls.state = CONN_CONNECTED;
  clc.lastPacketSentTime = -9999;
  clc.lastPacketTime = cls.realtime;
}

// Reads the marker and one line, and tokenizes that line for the handlers. Whatever follows the
// line stays unread in msg, which is where "print" finds its text.
void CL_ConnectionlessPacket(const netadr_t *from, msg_t *msg) {
  MSG_BeginReadingOOB(msg);
  MSG_ReadLong(msg);  // the four 0xff bytes
  const char *line = MSG_ReadStringLine(msg);
  Cmd_TokenizeString(line);
  if (com_developer && com_developer->integer) {
    Com_Printf("CL packet %s: %s\n", NET_AdrToStringWithPort(from), line);
  }
  const char *c = Cmd_Argv(0);
  if (!Y_stricmp(c, "challengeResponse")) {
    CL_ChallengeResponse(from);
  } else if (!Y_stricmp(c, "connectResponse")) {
    CL_ConnectResponse(from);
  } else if (!Y_stricmp(c, "infoResponse")) {
    CL_ServerInfoPacket(from, msg);
  } else if (!Y_stricmp(c, "statusResponse")) {
    CL_ServerStatusResponse(from, msg);
  } else if (!Y_stricmp(c, "echo")) {
    if (CL_FromServerOrRcon(from)) {
      NET_OutOfBandPrint(NETSRC_CLIENT, from, "%s", Cmd_Argv(1));
      // An rcon target that is not the game server may get an echo too, but it must not refresh
      // the time of the server's last packet.
      if (NET_CompareAdr(from, &clc.serverAddress)) clc.lastPacketTime = cls.realtime;
    }
  } else if (!Y_stricmp(c, "motd")) {
    // only an update server may send it, and none is ever named
  } else if (!Y_stricmp(c, "print")) {
    if (CL_FromServerOrRcon(from)) {
      const char *text = MSG_ReadString(msg);
      Y_strncpyz(clc.serverMessage, text, sizeof(clc.serverMessage));
      Com_Printf("%s", clc.serverMessage);
      if (NET_CompareAdr(from, &clc.serverAddress)) clc.lastPacketTime = cls.realtime;
    }
  } else if (!strncmp(c, "getserversResponse", 18)) {
    // Compared by its first 18 characters because the address data follows the word directly.
    // "getserversExtResponse" already differs at the eleventh character, so it reaches its own
    // test.
    CL_ServersResponsePacket(from, msg, false);
  } else if (!strncmp(c, "getserversExtResponse", 21)) {
    CL_ServersResponsePacket(from, msg, true);
  } else if (strstr(c, "AUTH:CL")) {
    // entry arguments are 32-bit words: the sender's record cannot travel in one, so the
    // module reads what it needs from the packet's tokens
    (void)from;
    if (uivm) {
      VM_Call(uivm, 1, UI_AUTH_REPLY, 0);
    }
  } else {
    Com_DPrintf("Unknown connectionless packet command.\n");
  }
}

// The legacy protocol's scrambling of bytes start..length-1, keyed by key and a text.
void CL_Scramble(byte *data, int start, int length, int key, const char *text) {
  // The key stream depends on key, text and position but not on the data, so a second run with the
  // same arguments restores the bytes. One function therefore serves both sending and receiving.
  int index = 0;
  for (int i = start; i < length; i++) {
    if (!text[index]) index = 0;
    int c = (byte)text[index];
    if (text[index]) index++;  // an empty text keeps giving 0
    // Both ends must make the same substitution, or their keys differ from this byte on.
    if (c >= 128 || c == '%') c = '.';
    // The shift follows the absolute position, so start matters as well. With key 0x10, text "AB"
    // and start 12, byte 12 uses 0x10 ^ 0x41 = 0x51 and byte 13 uses 0x51 ^ 0x84 = 0xD5.
    key = (key ^ (c << (i & 1))) & 0xff;
    data[i] ^= (byte)key;
  }
}

}  // namespace

// CL_ShutdownNet removes these commands by name, so a command added here needs its line there too.
void CL_InitNet(void) {
  Cmd_AddCommand("connect", CL_Connect_f);
  Cmd_AddCommand("reconnect", CL_Reconnect_f);
  Cmd_AddCommand("rcon", CL_Rcon_f);
  Cmd_SetCommandCompletionFunc("rcon", CL_CompleteRcon);
  Cmd_AddCommand("cmd", CL_ForwardToServer_f);
}

void CL_ShutdownNet(void) {
  Cmd_RemoveCommand("connect");
  Cmd_RemoveCommand("reconnect");
  Cmd_RemoveCommand("rcon");
  Cmd_RemoveCommand("cmd");
}

// Sends "getchallenge" or "connect" depending on the state, at least 3000 msec apart. It repeats
// until a reply moves the state on, as there is no limit on attempts here.
void CL_CheckForResend(void) {
  if (clc.demoplaying) return;
  if (cls.state != CONN_CONNECTING && cls.state != CONN_CHALLENGING) return;
  if (cls.realtime - clc.connectTime < kResendMsec) return;
  clc.connectPacketCount++;
  clc.connectTime = cls.realtime;
  if (cls.state == CONN_CONNECTING) {
    NET_OutOfBandPrint(NETSRC_CLIENT, &clc.serverAddress, "getchallenge %d %s", clc.challenge,
                       kGameName);
    return;
  }
  char info[BIG_INFO_STRING];
  bool truncated = false;
  Y_strncpyz(info, Cvar_InfoString(CVAR_USERINFO, &truncated), sizeof(info));
  // Above 947 characters two keys are given up, to leave room under kMaxConnectInfo for the four
  // keys added below. A removal is remembered in truncated.
  if (strlen(info) > 947) {
    if (Info_RemoveKey(info, "xp_name")) truncated = true;
    if (Info_RemoveKey(info, "xp_country")) truncated = true;
  }
  const int protocolCvar = Cvar_VariableIntegerValue("protocol");
  const char *protocol = Cvar_VariableString("protocol");
  // The cvar's own text is sent unless it holds 68; then the result of the challenge exchange
  // decides between "68" and "71".
  if (protocolCvar == PROTOCOL_LEGACY) {
    protocol = clc.compat ? "68" : "71";
  }
  bool ok = strlen(info) <= (size_t)kMaxConnectInfo;
  // The call stands before "&& ok" so that a key is still added after an earlier one failed. The
  // size passed is one more than the longest text, for the terminator.
  ok = Info_SetValueForKey(info, kMaxConnectInfo + 1, "protocol", protocol) && ok;
  char number[16];
  Com_sprintf(number, sizeof(number), "%i", Cvar_VariableIntegerValue("net_qport"));
  ok = Info_SetValueForKey(info, kMaxConnectInfo + 1, "qport", number) && ok;
  Com_sprintf(number, sizeof(number), "%i", clc.challenge);
  ok = Info_SetValueForKey(info, kMaxConnectInfo + 1, "challenge", number) && ok;
  ok = Info_SetValueForKey(info, kMaxConnectInfo + 1, "client", PRODUCT_TAG) && ok;
  char data[MAX_STRING_CHARS];
  Com_sprintf(data, sizeof(data), "connect \"%s\"", info);
  if (ok) {
    NET_OutOfBandData(NETSRC_CLIENT, &clc.serverAddress, (const byte *)data, (int)strlen(data));
    // The server now has the current userinfo, so the change flag is cleared. If keys were dropped
    // it is set again, which leaves the full text marked as still to be sent.
    cvarModifiedFlags &= ~CVAR_USERINFO;
    if (truncated) cvarModifiedFlags |= CVAR_USERINFO;
  } else {
    Com_Printf("^3WARNING: oversize userinfo, you might be not able to join remote server!\n");
    NET_OutOfBandData(NETSRC_CLIENT, &clc.serverAddress, (const byte *)data, (int)strlen(data));
    cvarModifiedFlags |= CVAR_USERINFO;
  }
}

void CL_PacketEvent(const netadr_t *from, msg_t *msg) {
  // A usable packet has a four-byte number and at least one byte after it.
  if (msg->cursize < 5) {
    Com_DPrintf("%s: Runt packet\n", NET_AdrToStringWithPort(from));
    return;
  }
  // Four 0xff bytes read as -1 mark a connectionless packet. This is tested before the state
  // because the handshake replies arrive while there is no channel yet.
  if (*(const int32_t *)msg->data == -1) {
    CL_ConnectionlessPacket(from, msg);
    return;
  }
  if (cls.state < CONN_CONNECTED) {
    return;
  }
  if (!NET_CompareAdr(from, &clc.netchan.remoteAddress)) {
    if (com_developer && com_developer->integer) {
      Com_Printf("%s:sequenced packet without connection\n", NET_AdrToStringWithPort(from));
    }
    return;
  }
  // False means there is nothing to parse, as for a duplicate, an out-of-order packet or an
  // incomplete set of fragments. The sequence and packet time below then stay as they were.
  if (!CL_Netchan_Process(&clc.netchan, msg)) {
    return;
  }
  int32_t sequence;
  memcpy(&sequence, msg->data, sizeof(sequence));
  clc.serverMessageSequence = LittleLong(sequence);
  clc.lastPacketTime = cls.realtime;
  // Taken before parsing moves readcount. The demo message is written afterwards, from data that
  // CL_Netchan_Process has already unscrambled.
  const int headerBytes = msg->readcount;
  CL_ParseServerMessage(msg);
  CL_WriteDemoMessage(msg, headerBytes);
}

void CL_AddReliableCommand(const char *cmd, bool isDisconnectCmd) {
  // A type of 0 means no server address has been set, so the command is dropped without a message.
  if (!clc.serverAddress.type) {
    return;
  }
  const int unacknowledged = CL_Diff(clc.reliableSequence, clc.reliableAcknowledge);
  if (unacknowledged > MAX_RELIABLE_COMMANDS - 1) {
    // A full ring has no slot that is not still owed to the server. The disconnect is
    // left out rather than written over the oldest command: the connection ends anyway
    // and the server drops the client once it stops hearing from it.
    if (isDisconnectCmd) {
      Com_DPrintf("Reliable command ring full: \"%s\" not queued\n", cmd);
      return;
    }
    // While an error is already being handled, the command is dropped instead of raising a second
    // error.
    if (errorEntered) return;
    Com_Error(ERR_DROP, "Client command overflow");
  }
  // The sequence grows first, then picks the slot. The mask needs a power of two as ring size:
  // with 64 slots, sequence 65 goes into slot 1. CL_Netchan_Process finds the text again with the
  // same mask.
  clc.reliableSequence++;
  Y_strncpyz(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], cmd,
             sizeof(clc.reliableCommands[0]));
}

void CL_ForwardCommandToServer(const char *string) {
  const char *name = Cmd_Argv(0);
  // A "-" name is the release half of a "+" button command, so it is ignored quietly; an unknown
  // "+" name has already had its message.
  if (name[0] == '-' || !strcmp(name, "userinfo")) {
    return;
  }
  if (clc.demoplaying || cls.state < CONN_CONNECTED || name[0] == '+') {
    Com_Printf("Unknown command \"%s^7\"\n", name);
    return;
  }
  // With arguments the full string is sent; a lone command is sent as its parsed name.
  if (Cmd_Argc() > 1) {
    CL_AddReliableCommand(string, false);
  } else {
    CL_AddReliableCommand(name, false);
  }
}

void CL_SendPureChecksums(void) {
  char prefix[32];
  Com_sprintf(prefix, sizeof(prefix), "cp %d ", cl.serverId);
  char command[MAX_STRING_CHARS];
  // The limit leaves room for the prefix and two more characters: "cp 1234 " takes 8, so the
  // checksum text may use MAX_STRING_CHARS - 10.
  Com_sprintf(command, sizeof(command), "%s%s", prefix,
              FS_PureValidationString(MAX_STRING_CHARS - 2 - (int)strlen(prefix)));
  CL_AddReliableCommand(command, false);
}

void CL_Netchan_Transmit(netchan_t *chan, msg_t *msg) {
  MSG_WriteByte(msg, clc_EOF);
  if (msg->overflowed) {
    // Lowered before the error is raised, so that cleanup which sends only while connected does
    // not come back here with another message.
    if (cls.state >= CONN_CONNECTED && cls.state <= CONN_ACTIVE) {
      cls.state = CONN_CONNECTING;
    }
    Com_Error(ERR_DROP, "%s: message overflowed", "CL_Netchan_Transmit");
  }
  // The first 12 bytes stay plain, because the receiver has to read these three numbers before it
  // can build the key.
  if (chan->compat && msg->cursize > 12) {
    // the head as the server reads it back, through a copy of the message state
    msg_t head = *msg;
    head.oob = qfalse;
    head.readcount = 0;
    head.bit = 0;
    const int serverId = MSG_ReadLong(&head);
    const int messageAcknowledge = MSG_ReadLong(&head);
    const int reliableAcknowledge = MSG_ReadLong(&head);
    // Only the low byte is used: serverId 5, acknowledge 3 and challenge 0x1F0 give 0x1F6, so the
    // key is 0xF6.
    const int key = (serverId ^ messageAcknowledge ^ clc.challenge) & 0xff;
    // The server command being acknowledged is known to both ends, so it can feed the key without
    // being sent again.
    const char *text = clc.serverCommands[reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
    CL_Scramble(msg->data, 12, msg->cursize, key, text);
  }
  Netchan_Transmit(chan, msg->cursize, msg->data);
  // Sends the remaining pieces of a long message at once, so that the channel is free before the
  // next one.
  while (chan->unsentFragments) {
    Com_DPrintf("^3%s: unsent fragments\n", "CL_Netchan_Transmit");
    Netchan_TransmitNextFragment(chan);
  }
}

bool CL_Netchan_Process(netchan_t *chan, msg_t *msg) {
  if (!Netchan_Process(chan, msg)) {
    return false;
  }
  if (!chan->compat) {
    return true;
  }
  // The acknowledge is read ahead to find the key text, then the position, bit and mode are put
  // back so that the parser reads it again from the same place.
  const int start = msg->readcount;
  const int bit = msg->bit;
  const qboolean oob = msg->oob;
  msg->oob = qfalse;
  const int reliableAcknowledge = MSG_ReadLong(msg);
  msg->oob = oob;
  msg->bit = bit;
  msg->readcount = start;
  int32_t word;
  memcpy(&word, msg->data, sizeof(word));
  // The packet's sequence changes the key from one message to the next: sequence 300 (0x12C) with
  // challenge 0x55 gives 0x79.
  const int key = (LittleLong(word) ^ chan->challenge) & 0xff;
  const char *text = clc.reliableCommands[reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
  // Starts four bytes further on, since the acknowledge just read was sent plain.
  CL_Scramble(msg->data, start + 4, msg->cursize, key, text);
  return true;
}
