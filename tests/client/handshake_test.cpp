// Connecting to a server the test scripts: the challenge and connect exchange, its
// resends, the refusals, the reliable command ring, forwarding and remote console texts.
#include <cstring>
#include <string>
#include <vector>

#include "server/sv_local.h"
#include "tests/client/client_env.h"
#include "tests/support/scripted_server.h"

using cltest::Console;
using dvtest::ScriptedServer;

void CL_KeyEvent(int key, bool down, unsigned time);
void CL_CharEvent(int key);

namespace {

// Each text is followed by '|', the last one too, so {"hello"} gives "hello|" and no texts give
// "". One comparison thus checks both how many texts came and what they say.
std::string Joined(const std::vector<std::string> &texts) {
  std::string out;
  for (const std::string &t : texts) out += t + "|";
  return out;
}

// What the client printed while it read the packet the server just sent.
std::string Deliver() {
  // The capture has to stand before the pump, or the lines printed while the packet is read would
  // be missed.
  dvtest::PrintCapture capture;
  dvtest::PumpClient();
  return capture.text();
}

// A typed line as the console runs it; the test UI module's own lines left out.
std::string Typed(const std::string &line) {
  const std::string out = Console(line);
  std::string kept;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    // A last line without a line break runs to the end of the text. For "ab", end becomes 1, the
    // piece is both characters and pos becomes 2, which ends the loop.
    if (end == std::string::npos) end = out.size() - 1;
    const std::string one = out.substr(pos, end - pos + 1);
    if (one.compare(0, 4, "ui: ") != 0) kept += one;
    pos = end + 1;
  }
  return kept;
}

// Leaves the client disconnected whatever came before. The state is also set by hand, since
// several tests force cls.state to a value without a full handshake. The capture keeps the
// command's own lines out of the test output.
void Disconnect() {
  dvtest::PrintCapture quiet;
  Console("disconnect");
  cls.state = CONN_DISCONNECTED;
}

// "connect" to the scripted server and one frame: the first "getchallenge" is out.
void StartConnect(ScriptedServer &server) {
  // Dropping any earlier connection first lets tests call this in a loop, each pass starting from
  // a fresh attempt. The "getchallenge" stays unread at the server, so callers that look at later
  // packets read it away first.
  Disconnect();
  dvtest::PrintCapture quiet;
  Console("connect " + server.AddressText());
  dvtest::ClientFrame(16);
}

TEST(Handshake, ChallengesAreResentEveryThreeSeconds) {
  ScriptedServer server;
  ASSERT_TRUE(server.ok());
  Disconnect();
  const std::string out = Console("connect yxb://" + server.AddressText() + "/");
  EXPECT_NE(out.find(server.AddressText() + " resolved to " + server.AddressText()),
            std::string::npos)
      << out;
  EXPECT_EQ(cls.state, CONN_CONNECTING);
  // Built after "connect" because the number in it belongs to this attempt. The closing '|' comes
  // from Joined, so two requests within one step would fail the comparison.
  const std::string expected =
      "getchallenge " + std::to_string(clc.challenge) + " Yorvel3Brask|";
  std::vector<int> times;
  for (int t = 0; t <= 7000; t += 500) {
    // The first pass moves the clock by 0, so a request at t = 0 is counted before time passes.
    // The steps then reach 7000 ms, which leaves room for resends at 3000 and 6000 but not for one
    // at 9000.
    dvtest::ClientFrame(t ? 500 : 0);
    const std::string got = Joined(server.ReceiveTexts(5));
    if (!got.empty()) {
      EXPECT_EQ(got, expected);
      times.push_back(t);
    }
  }
  dvtest::ClientFrame(0);
  EXPECT_EQ(times, (std::vector<int>{0, 3000, 6000}));
  EXPECT_EQ(clc.connectPacketCount, 3);
  Disconnect();
}

TEST(Handshake, TheServerChoosesTheProtocolInItsChallengeResponse) {
  struct Case {
    const char *protocolToken;  // "" for none
    bool echoChallenge;
    int compat;                 // -1: refused
    const char *printed;
    const char *announced;  // with "protocol" at its default 68
  };
  // The second case sends a wrong number and is refused. The fourth sends neither number nor
  // protocol and is accepted as a legacy server, so a missing number is no error there. Protocol
  // 70 falls back to 68 with a warning.
  const Case cases[] = {
      {" 71", true, 0, "", "71"},
      {" 71", false, -1, "Bad challenge for challengeResponse. Ignored.\n", ""},
      {" 68", true, 1, "", "68"},
      {"", false, 1, "", "68"},
      {" 70", true, 1,
       "^3Warning: Server reports protocol version 70, we have 71. Trying legacy protocol "
       "68.\n",
       "68"},
  };
  ScriptedServer server;
  ASSERT_TRUE(server.ok());
  for (const Case &c : cases) {
    StartConnect(server);
    server.Receive(5);
    // Kept before the answer goes out, because an accepted response replaces clc.challenge with
    // the server's own 4242.
    const int mine = clc.challenge;
    std::string text = "challengeResponse 4242";
    // The protocol is the third argument, so a number must stand before it even when the case does
    // not echo the right one; mine + 1 is then certain to differ.
    if (c.echoChallenge || c.protocolToken[0]) {
      text += " " + std::to_string(c.echoChallenge ? mine : mine + 1);
    }
    text += c.protocolToken;
    server.SendOOB(text);
    EXPECT_EQ(Deliver(), c.printed) << text;
    if (c.compat < 0) {
      EXPECT_EQ(cls.state, CONN_CONNECTING) << text;
      continue;
    }
    ASSERT_EQ(cls.state, CONN_CHALLENGING) << text;
    EXPECT_EQ(clc.compat, c.compat) << text;
    EXPECT_EQ(clc.challenge, 4242);
    // the connect request goes out at once with the server's challenge
    dvtest::ClientFrame(16);
    const std::vector<std::string> got = server.ReceiveTexts();
    ASSERT_EQ(got.size(), 1u) << text;
    // The 9 characters of 'connect "' and the closing quote make 10 around the info string, so an
    // info string of n characters comes in a text of n + 10.
    const std::string info = got[0].substr(9, got[0].size() - 10);  // connect "<info>"
    EXPECT_EQ(got[0].compare(0, 9, "connect \""), 0) << got[0];
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "challenge"), "4242");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "protocol"), c.announced) << text;
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "client"), "DvkVelt-YXr");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "qport"),
                 std::to_string(Cvar_VariableIntegerValue("net_qport")).c_str());
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "name"), "UnnamedPlayer");
  }
  // any other "protocol" is announced as it is
  Cvar_Set("protocol", "71");
  // At its default of 68 the setting gave way to the server's protocol, 71 for the first case
  // above. Set to 71, it is announced to the legacy server too.
  for (const bool legacy : {true, false}) {
    StartConnect(server);
    server.Receive(5);
    server.SendOOB("challengeResponse 7 " + std::to_string(clc.challenge) +
                   (legacy ? " 68" : " 71"));
    Deliver();
    dvtest::ClientFrame(16);
    const std::vector<std::string> got = server.ReceiveTexts();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(Info_ValueForKey(got[0].c_str() + 9, "protocol"), "71");
  }
  // Cvars outlast a test, so the default goes back for the tests that follow.
  Cvar_Set("protocol", "68");
  // a challenge response while challenging already is not wanted
  server.SendOOB("challengeResponse 7 1 71");
  EXPECT_EQ(Deliver(), "");
  EXPECT_EQ(clc.challenge, 7);
  Disconnect();
}

TEST(Handshake, ConnectResponsesAreCheckedBeforeTheChannelOpens) {
  // The stranger has an address of its own, which lets the test send well-formed packets that do
  // not come from the server being connected to.
  ScriptedServer server, stranger;
  ASSERT_TRUE(server.ok() && stranger.ok());
  StartConnect(server);
  server.SendOOB("connectResponse 1");
  EXPECT_EQ(Deliver(), "connectResponse packet while not connecting. Ignored.\n");
  // The 99 given here is the number a connect response must repeat. The bad responses below are
  // tried before the good one, because after it any further response counts as a duplicate.
  server.SendOOB("challengeResponse 99 " + std::to_string(clc.challenge) + " 71");
  Deliver();
  ASSERT_EQ(cls.state, CONN_CHALLENGING);
  stranger.SendOOB("connectResponse 99");
  EXPECT_EQ(Deliver(), "connectResponse from wrong address. Ignored.\n");
  server.SendOOB("connectResponse");
  EXPECT_EQ(Deliver(), "Bad connectResponse received. Ignored.\n");
  server.SendOOB("connectResponse 98");
  EXPECT_EQ(Deliver(), "ConnectResponse with bad challenge received. Ignored.\n");
  EXPECT_EQ(cls.state, CONN_CHALLENGING);
  server.SendOOB("connectResponse 99");
  EXPECT_EQ(Deliver(), "");
  EXPECT_EQ(cls.state, CONN_CONNECTED);
  EXPECT_TRUE(NET_CompareAdr(&clc.netchan.remoteAddress, &server.adr()));
  server.SendOOB("connectResponse 99");
  EXPECT_EQ(Deliver(), "Dup connect received. Ignored.\n");

  // an echo is answered for the server, and not for anyone else
  server.Receive(5);
  stranger.SendOOB("echo hello");
  Deliver();
  EXPECT_TRUE(stranger.Receive(20).empty());
  server.SendOOB("echo hello");
  Deliver();
  EXPECT_EQ(Joined(server.ReceiveTexts()), "hello|");
  server.SendOOB("print\nServer is full.\n");
  EXPECT_EQ(Deliver(), "Server is full.\n");
  EXPECT_STREQ(clc.serverMessage, "Server is full.\n");

  // the first channel message: the server's gamestate is parsed
  server.Open(Cvar_VariableIntegerValue("net_qport"), 99, false);
  byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_Init(&msg, data, MAX_MSGLEN);
  MSG_Bitstream(&msg);
  // The message opens with the number of the last client command the server has received, 0 here
  // because none has come. The command below carries its own number, 1, which is also its place in
  // clc.serverCommands.
  MSG_WriteLong(&msg, 0);
  MSG_WriteByte(&msg, svc_serverCommand);
  MSG_WriteLong(&msg, 1);
  MSG_WriteString(&msg, "print hi");
  MSG_WriteByte(&msg, svc_EOF);
  ASSERT_TRUE(server.SendMessage(&msg));
  Deliver();
  EXPECT_EQ(clc.serverCommandSequence, 1);
  EXPECT_STREQ(clc.serverCommands[1], "print hi");
  EXPECT_EQ(clc.serverMessageSequence, 1);
  // and the client's message acknowledges it, with its reliable commands
  const int queued = clc.reliableSequence + 1;
  // The client does not know "say" as a command of its own, so it is queued for the server under
  // the number taken just before.
  Console("say hello there");
  dvtest::ClientFrame(1000);
  std::vector<std::string> got = server.Receive();
  ASSERT_FALSE(got.empty());
  // The newest packet is taken, since more than one may have arrived. Its contents go into the
  // same buffer the server's message was built in, which is no longer needed.
  ASSERT_TRUE(server.Process(got.back(), data, &msg));
  MSG_Bitstream(&msg);
  EXPECT_EQ(MSG_ReadLong(&msg), 0);  // server id
  EXPECT_EQ(MSG_ReadLong(&msg), 1);  // message acknowledged
  EXPECT_EQ(MSG_ReadLong(&msg), 1);  // command acknowledged
  EXPECT_EQ(MSG_ReadByte(&msg), clc_clientCommand);
  // Number and text must be read in this order, as they lie in the message. The first command has
  // to be the line just typed, so nothing may be queued ahead of it.
  const int number = MSG_ReadLong(&msg);
  EXPECT_STREQ(MSG_ReadString(&msg), "say hello there");
  EXPECT_EQ(number, queued);
  // "disconnect" goes out three times
  Console("disconnect");
  got = server.Receive();
  EXPECT_EQ(got.size(), 3u);
  cls.state = CONN_DISCONNECTED;
}

TEST(LegacyProtocol, TheServerReadsTheClientsScrambledCommandsAndTheClientTheServers) {
  ScriptedServer relay;
  ASSERT_TRUE(relay.ok());
  StartConnect(relay);
  relay.Receive(5);
  relay.SendOOB("challengeResponse 99");  // no protocol: a legacy server
  Deliver();
  ASSERT_EQ(clc.compat, 1);
  relay.SendOOB("connectResponse 99");
  Deliver();
  ASSERT_EQ(cls.state, CONN_CONNECTED);
  CL_AddReliableCommand("say over the old protocol", false);

  // the engine's own server side of a legacy slot, its packets passed on by the relay
  static serverClient_t slot;
  // The slot is static and keeps its contents between runs, so it is cleared before it is filled
  // with what the two ends agreed on: legacy mode and challenge 99.
  memset(&slot, 0, sizeof(slot));
  slot.compat = 1;
  slot.challenge = 99;
  Y_strncpyz(slot.name, "legacy", sizeof(slot.name));
  Netchan_Setup(NETSRC_SERVER, &slot.netchan, &relay.adr(), Cvar_VariableIntegerValue("net_qport"),
                99, true);
  // The slot is set up as if it had already received the client's latest command, number and text
  // alike, without that command having travelled. The mask 127 maps a number to its place in the
  // ring of 128.
  slot.lastClientCommand = clc.reliableSequence;
  Y_strncpyz(slot.lastClientCommandString, clc.reliableCommands[clc.reliableSequence & 127],
             sizeof(slot.lastClientCommandString));
  // The same text goes into the slot's ring at 1 and into the message as command 1, so both ends
  // hold it under one number when the client acknowledges it.
  Y_strncpyz(slot.reliableCommands[1], "print from the old server",
             sizeof(slot.reliableCommands[1]));
  byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_Init(&msg, data, MAX_MSGLEN);
  MSG_Bitstream(&msg);
  MSG_WriteLong(&msg, slot.lastClientCommand);
  MSG_WriteByte(&msg, svc_serverCommand);
  MSG_WriteLong(&msg, 1);
  MSG_WriteString(&msg, slot.reliableCommands[1]);
  // Empties the relay's socket of the client's earlier packets, so that the packet Forward passes
  // on is the one the slot is about to send.
  relay.Receive(0);
  SV_Netchan_Transmit(&slot, &msg);
  ASSERT_TRUE(relay.Forward());
  EXPECT_EQ(Deliver(), "");
  EXPECT_STREQ(clc.serverCommands[1], "print from the old server");

  dvtest::ClientFrame(1000);
  const std::vector<std::string> got = relay.Receive();
  ASSERT_FALSE(got.empty());
  ASSERT_LT(got.back().size(), sizeof(data));
  MSG_Init(&msg, data, MAX_MSGLEN);
  // The server's channel code reads a raw packet in place, so the bytes are copied into the
  // message and its size set by hand, after the check that they fit.
  memcpy(data, got.back().data(), got.back().size());
  msg.cursize = (int)got.back().size();
  ASSERT_TRUE(SV_Netchan_Process(&slot, &msg));
  MSG_Bitstream(&msg);
  MSG_ReadLong(&msg);                // server id
  EXPECT_EQ(MSG_ReadLong(&msg), 1);  // message acknowledged
  EXPECT_EQ(MSG_ReadLong(&msg), 1);  // command acknowledged
  ASSERT_EQ(MSG_ReadByte(&msg), clc_clientCommand);
  const int number = MSG_ReadLong(&msg);
  // The message may begin with an earlier command than the last, so the text is looked up by the
  // number that came with it.
  EXPECT_STREQ(MSG_ReadString(&msg), clc.reliableCommands[number & 127]);
  EXPECT_STREQ(clc.reliableCommands[slot.lastClientCommand & 127], "say over the old protocol");
  Disconnect();
}

TEST(ReliableCommands, The129thUnacknowledgedCommandOverflows) {
  ScriptedServer server;
  ASSERT_TRUE(server.ok());
  StartConnect(server);
  // The server confirms nothing, so commands 1 to 128 fill the ring, the last at 128 & 127 = 0. A
  // 129th would land at 129 & 127 = 1, over command 1, which is still unconfirmed.
  for (int i = 0; i < 128; i++) CL_AddReliableCommand("nothing", false);
  EXPECT_EQ(clc.reliableSequence, 128);
  dvtest::clockNow += 200;
  auto overflow = [] { CL_AddReliableCommand("one more", false); };
  {
    dvtest::PrintCapture quiet;
    EXPECT_EQ(dvtest::CatchDropMessage(overflow), "Client command overflow");
  }
  // "disconnect" takes the last free slot without an overflow error, but never the slot
  // of a command the server has yet to confirm
  for (int queued : {127, 128}) {
    SCOPED_TRACE(queued);
    StartConnect(server);
    for (int i = 1; i <= queued; i++) {
      CL_AddReliableCommand(("command " + std::to_string(i)).c_str(), false);
    }
    auto disconnect = [] { CL_AddReliableCommand("disconnect", true); };
    EXPECT_EQ(dvtest::CatchDropMessage(disconnect), "(no error)");
    EXPECT_EQ(clc.reliableSequence, 128);
    EXPECT_STREQ(clc.reliableCommands[1], "command 1");
    // With 127 queued, "disconnect" becomes number 128 and takes place 0. With 128 queued no place
    // is free: it is left out silently, and "command 128" stays there.
    EXPECT_STREQ(clc.reliableCommands[0], queued == 127 ? "disconnect" : "command 128");
  }
  Disconnect();
}

TEST(Forwarding, UnknownCommandsGoToTheServerOnceConnected) {
  Disconnect();
  EXPECT_EQ(Typed("frobnicate"), "Unknown command \"frobnicate^7\"\n");
  EXPECT_EQ(Typed("cmd say hi"), "Not connected to a server.\n");
  ScriptedServer server;
  ASSERT_TRUE(server.ok());
  StartConnect(server);
  // Set by hand, since forwarding looks at the state and needs no finished handshake.
  cls.state = CONN_CONNECTED;
  const int before = clc.reliableSequence;
  // The line is forwarded as typed: the two blanks and the quotes survive, where joining the
  // parsed arguments again would lose them.
  EXPECT_EQ(Typed("frobnicate a  \"b c\""), "");
  EXPECT_STREQ(clc.reliableCommands[(before + 1) & 127], "frobnicate a  \"b c\"");
  EXPECT_EQ(Typed("frobnicate"), "");
  EXPECT_STREQ(clc.reliableCommands[(before + 2) & 127], "frobnicate");
  EXPECT_EQ(Typed("+frob"), "Unknown command \"+frob^7\"\n");
  EXPECT_EQ(Typed("-frob"), "");
  EXPECT_EQ(Typed("userinfo"), "");
  // Of the five lines typed since "before" was taken, the two "frobnicate" lines were queued.
  // "+frob" is reported as unknown, while "-frob" and "userinfo" are dropped without a word.
  EXPECT_EQ(clc.reliableSequence, before + 2);
  cls.state = CONN_ACTIVE;
  Console("cmd userinfo x");
  Console("cmd tell 3 hi");
  // "cmd" sends the rest of its line without the word itself, but still holds back "userinfo", so
  // the two lines add one command.
  EXPECT_EQ(clc.reliableSequence, before + 3);
  EXPECT_STREQ(clc.reliableCommands[(before + 3) & 127], "tell 3 hi");
  Disconnect();
}

TEST(Rcon, TheCommandGoesToTheServerWithThePassword) {
  Disconnect();
  Cvar_Set("rconPassword", "");
  EXPECT_EQ(Console("rcon status"),
            "You must set 'rconpassword' before\nissuing an rcon command.\n");
  Cvar_Set("rconPassword", "secret");
  // With a password set and no connection, the missing address is the next thing refused; the
  // password is checked first.
  Cvar_Set("rconAddress", "");
  EXPECT_EQ(Console("rcon status"),
            "You must either be connected,\nor set the 'rconAddress' cvar\nto issue rcon "
            "commands\n");
  ScriptedServer server;
  ASSERT_TRUE(server.ok());
  Cvar_Set("rconAddress", server.AddressText().c_str());
  Console("rcon status 1");
  std::vector<std::string> got = server.Receive();
  ASSERT_EQ(got.size(), 1u);
  // Receive gives the raw packet, so the four 0xff bytes in front and the zero byte at the end
  // show here; ReceiveTexts below gives the text without them.
  EXPECT_EQ(got[0], std::string(4, '\xff') + "rcon secret status 1" + std::string(1, '\0'));
  // A password with a blank is sent in quotes so that it stays one argument. The one-word password
  // above went without them.
  Cvar_Set("rconPassword", "two words");
  Console("rcon map x");
  EXPECT_EQ(Joined(server.ReceiveTexts()), "rcon \"two words\" map x|");
  // the remote console answers with "print", from the rcon target too
  server.SendOOB("print\ndone\n");
  EXPECT_EQ(Deliver(), "done\n");
  Cvar_Set("rconPassword", "");
  Cvar_Set("rconAddress", "");
}

// The team chat line: what is typed there leaves as one reliable command.
TEST(ChatLine, TeamChatTypedAtTheChatLineReachesTheServerAsSayTeam) {
  ScriptedServer server;
  ASSERT_TRUE(server.ok());
  StartConnect(server);
  cls.state = CONN_ACTIVE;
  Console("messagemode2");
  CL_CharEvent('x');
  CL_KeyEvent(13, true, 0);  // ENTER
  CL_KeyEvent(13, false, 0);
  // The typed text is put in quotes and the command keeps a line break at its end, both part of
  // what is queued.
  EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & 127], "say_team \"x\"\n");
  Disconnect();
}

}  // namespace
