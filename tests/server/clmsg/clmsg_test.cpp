// Client messages as a client sends them: one dedicated engine in this process on the
// sample level with the native sample game module, players that join through the real
// door over UDP on 127.0.0.1, and sequenced messages built with our own message code
// and handed to the parser. What the game module is asked is recorded by a wrapper
// around its entry point; what the server sends back is read from the players' sockets.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pk3writer.h"
#include "server/sv_local.h"
#include "tests/support/dvtest.h"
#include "tests/support/svpeer.h"

namespace {

using dvtest::clockNow;

// ---------------------------------------------------------------- the game module's calls

struct GameCall {
  int command = -1;
  int client = -1;
  std::vector<std::string> argv;  // the tokenizer during a command
  int serverTime = 0;             // the client's last user command
  playerState_t ps{};             // the client's player state as the module sees it
};

// Calls in the order they start. The list is shared by all tests and keeps growing until it is
// cleared, so a test clears it before the step whose calls it wants to check.
std::vector<GameCall> g_calls;
// The module's real entry point, saved by InstallRecorder. RecordingMain forwards through it, so
// it has to be set before the recorder takes the module's place.
vmMainFunc_t g_moduleMain;

// Takes its copy of the call before the module runs, so a record shows the state the module finds
// on entry and not what it leaves behind. The module's result is passed back unchanged, so the
// server behaves as it would without the recorder.
intptr_t RecordingMain(int32_t command, int32_t a0, int32_t a1, int32_t a2) {
  GameCall call;
  call.command = command;
  call.client = a0;
  if (command == GE_CLIENT_COMMAND) {
    // The words are copied into strings because the tokenizer is shared and the next tokenized
    // command replaces its contents.
    for (int i = 0; i < Cmd_Argc(); i++) call.argv.push_back(Cmd_Argv(i));
  }
  // The test relies on the order of the command values: in this range a0 is taken as a client
  // number. For other commands, or a number outside the client array, serverTime stays 0 and ps
  // stays zeroed.
  if (command >= GE_CLIENT_BEGIN && command <= GE_CLIENT_THINK && svs.clients && a0 >= 0 &&
      a0 < SV_ClientCount()) {
    call.serverTime = svs.clients[a0].lastUsercmd.serverTime;
    // A player state can be looked up only once level.gameClients is set. The structure is copied,
    // since the server may change the live one right after the call.
    if (level.gameClients) call.ps = *SV_PlayerStateForClient(a0);
  }
  // Stored before the module is entered, so a call that leads to a second one still stands ahead
  // of it in the list.
  g_calls.push_back(call);
  return g_moduleMain(command, a0, a1, a2);
}

// Puts RecordingMain between the server and the loaded module. It may be called any number of
// times, and has to be called again whenever a map load may have brought in the module's own entry
// point.
void InstallRecorder() {
  ASSERT_NE(gvm, nullptr);
  ASSERT_NE(gvm->dllHandle, nullptr) << "the tests need the native sample module";
  // Without this test a second call would save RecordingMain as the module's entry point, and
  // forwarding would then call itself without end.
  if (gvm->entryPoint != RecordingMain) {
    g_moduleMain = gvm->entryPoint;
    gvm->entryPoint = RecordingMain;
  }
}

// Returns copies, so a result stays valid after g_calls has been cleared.
std::vector<GameCall> CallsOf(int command) {
  std::vector<GameCall> out;
  for (const GameCall &c : g_calls) {
    if (c.command == command) out.push_back(c);
  }
  return out;
}

// The first words of every client command the game module was handed.
std::vector<std::string> CommandsSeen() {
  std::vector<std::string> out;
  // A command without any words is listed as an empty string, so the number of entries still
  // equals the number of calls.
  for (const GameCall &c : CallsOf(GE_CLIENT_COMMAND)) out.push_back(c.argv.empty() ? "" : c.argv[0]);
  return out;
}

// ---------------------------------------------------------------- the engine

void SpawnSample(bool pure) {
  dvtest::PrintCapture quiet;
  // Set before the map command, so that the level starts up with the wanted setting.
  Cvar_Set("sv_pure", pure ? "1" : "0");
  Cmd_ExecuteString("map sample");
  ASSERT_EQ(level.state, LEVEL_RUNNING);
  InstallRecorder();
}

class ClmsgEnvironment : public dvtest::ServerEnvironment {
 public:
  // Four client slots, numbered 0 to 3. The overflow test takes slot 3 by hand for a local player,
  // and the loop over bad checks has to free slots as it goes. InstallRecorder fails unless the
  // game module is a native library.
  ClmsgEnvironment()
      : ServerEnvironment({.settings = "+set sv_maxclients 4", .vmGame = 0, .map = "sample"}) {}

 protected:
  void Prepare() override {
    const dvtest::TempDir &home = dvtest::ServerHome();
    // The archives a pure server checks: one with the client modules, one more.
    home.write("yxdv4/readme.txt", "archives for the pure check\n");
    // Both module files hold plain text: the tests need them to be found by name and to give their
    // archive a checksum. As they share one archive, looking up either name is meant to give the
    // same checksum.
    ASSERT_TRUE(pk3writer::Write(home.str() + "/yxdv4/zzclmsg.pk3",
                                 {{"vm/cgame.yvm", "cgame module stand-in"},
                                  {"vm/ui.yvm", "ui module stand-in"}}));
    ASSERT_TRUE(pk3writer::Write(home.str() + "/yxdv4/zzextra.pk3",
                                 {{"extra/readme.txt", "another archive"}}));
  }
  void Started() override { InstallRecorder(); }
};

// GoogleTest takes ownership of the environment and deletes it. Registering it from a static
// initializer puts it in place before the tests are run.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new ClmsgEnvironment);

// ---------------------------------------------------------------- players

// A player that joined through the door; what the server sends comes back through the
// client's side of the channel.
class Player : public dvtest::JoinedPeer {
 public:
  // The challenge has to be fetched first, because both the join and the user info carry it. When
  // the socket or the join fails, cl stays null.
  Player(const std::string &ip, int qport, const std::string &name) : JoinedPeer(ip) {
    if (!ok()) return;
    const int challenge = ChallengeNow();
    if (Join(challenge, qport, dvtest::ConnectUserinfo(challenge, qport, name))) cl = slot();
  }

  // Points into the server's own client array and is not owned here. The slot number is therefore
  // cl minus svs.clients, and the tests can read and change the server's side directly.
  serverClient_t *cl = nullptr;

  // What arrived since the last call: connectionless texts and sequenced messages
  // (the bytes after the channel header).
  std::vector<std::string> oob;
  std::vector<std::vector<byte>> messages;
  void Receive() {
    // One buffer serves all players, so each message has to be copied out before the next datagram
    // is processed.
    static byte buf[MAX_MSGLEN + MSG_SPARE_BYTES];
    for (const std::string &d : ReceiveRaw(20)) {
      msg_t msg;
      if (dvtest::IsConnectionless(d)) {
        oob.push_back(dvtest::Payload(d));
      } else if (Process(d, buf, &msg)) {
        // readcount stands just behind the channel header at this point, so the copy starts with
        // the message body. Datagrams that Process turns down add nothing.
        messages.emplace_back(buf + msg.readcount, buf + msg.cursize);
      }
    }
  }
  // Reads the socket before clearing. Otherwise datagrams that are still waiting would turn up in
  // the next Receive and be taken for answers to a later step.
  void Forget() {
    Receive();
    oob.clear();
    messages.clear();
  }
};

// ---------------------------------------------------------------- client messages

usercmd_t Cmd(int serverTime, int forward = 0) {
  // Fields other than the two set here are zero, so two commands made with the same arguments are
  // equal and a delta between commands stays small.
  usercmd_t c{};
  c.serverTime = serverTime;
  c.forwardmove = (int8_t)forward;
  return c;
}

// One client-to-server message after the channel header, as a client writes it.
class ClientMessage {
 public:
  ClientMessage(int serverId, int messageAck, int reliableAck)
      : ack_(messageAck), reliableAck_(reliableAck) {
    // msg_ refers to the buffer inside this same object. A copied ClientMessage would still write
    // into the first one's buffer, so objects are built in place and handed on by reference.
    MSG_Init(&msg_, data_, MAX_MSGLEN);
    // The parser reads these three numbers first and in this order. The two acknowledgements are
    // also kept as members, because Moves needs them for its key.
    MSG_WriteLong(&msg_, serverId);
    MSG_WriteLong(&msg_, messageAck);
    MSG_WriteLong(&msg_, reliableAck);
  }
  // The number decides what becomes of the command: the one after lastClientCommand is run, lower
  // ones are skipped, and a gap drops the client. The text is written as given, without any check.
  ClientMessage &Command(int number, const std::string &text) {
    MSG_WriteByte(&msg_, clc_clientCommand);
    MSG_WriteLong(&msg_, number);
    MSG_WriteString(&msg_, text.c_str());
    return *this;
  }
  // The key a client derives from the level and what it acknowledges.
  ClientMessage &Moves(const serverClient_t *cl, bool delta, const std::vector<usercmd_t> &cmds) {
    // The server works out the same key on its side, and a different one would turn the commands
    // into nonsense. The acknowledged server command is read from the server's own ring, which the
    // mask indexes, in place of the copy a real client would have received.
    const int key = level.checksumFeed ^ ack_ ^
                    MSG_HashKey(cl->reliableCommands[reliableAck_ & (MAX_RELIABLE_COMMANDS - 1)], 32);
    MSG_WriteByte(&msg_, delta ? clc_move : clc_moveNoDelta);
    MSG_WriteByte(&msg_, (int)cmds.size());
    // The first command is written as a difference from an all-zero one and each later command as
    // a difference from the one before, so the order in the vector is also the order needed for
    // decoding.
    usercmd_t from{};
    for (const usercmd_t &c : cmds) {
      MSG_WriteDeltaUsercmdKey(&msg_, key, &from, &c);
      from = c;
    }
    return *this;
  }
  // Writes a raw byte with no meaning attached, which lets a test build an unknown operation or an
  // impossible count.
  ClientMessage &Byte(int c) {
    MSG_WriteByte(&msg_, c);
    return *this;
  }
  // Ends the message and hands it straight to the parser, past the socket and the channel. Its
  // effects have therefore taken place when this returns, and a test can check them at once.
  void SendTo(serverClient_t *cl) {
    MSG_WriteByte(&msg_, clc_EOF);
    // A message that did not fit would be cut short, and the test would then be checking something
    // other than what it wrote.
    ASSERT_FALSE(msg_.overflowed);
    // Writing has moved the position to the end of the message. Both counters go back to zero so
    // that the parser starts at the server id.
    msg_.bit = 0;
    msg_.readcount = 0;
    SV_ParseClientMessage(cl, &msg_);
  }

 private:
  byte data_[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg_;
  int ack_;
  int reliableAck_;
};

// A message from a client that knows the level and has seen everything sent so far.
ClientMessage Current(const serverClient_t *cl) {
  // outgoingSequence is the number the next message will get, so the newest one sent is one less.
  // The object is returned as a temporary and so is built directly in the caller's place, which
  // keeps its inner buffer reference right.
  return ClientMessage(level.serverId, cl->netchan.outgoingSequence - 1, cl->reliableSequence);
}

// ---------------------------------------------------------------- the gamestate

struct Gamestate {
  int lastClientCommand = 0;
  std::vector<std::string> commands;
  int reliableSequence = -1;
  std::map<int, std::string> configstrings;
  std::map<int, entityState_t> baselines;
  int slot = -1;
  int checksumFeed = 0;
  // Stays false unless both end markers were found inside the message, so a snapshot or a cut-off
  // gamestate can't be mistaken for a whole one.
  bool complete = false;
};

// Accepts any server message body. One that holds no gamestate returns early with complete still
// false, along with the server commands read up to that point.
Gamestate Decode(const std::vector<byte> &bytes) {
  Gamestate g;
  std::vector<byte> data(bytes);
  // The buffer is enlarged with zero bytes so that a reader going past the end of a short message
  // stays within memory. cursize below keeps the real length, which the last check uses to notice
  // such a read.
  data.resize(MAX_MSGLEN + MSG_SPARE_BYTES);
  msg_t msg;
  MSG_Init(&msg, data.data(), MAX_MSGLEN);
  msg.cursize = (int)bytes.size();
  g.lastClientCommand = MSG_ReadLong(&msg);
  for (;;) {
    const int op = MSG_ReadByte(&msg);
    if (op == svc_serverCommand) {
      // The command's sequence number is read to get past it and is not kept. Without this read
      // the text would start four bytes too early.
      MSG_ReadLong(&msg);
      g.commands.push_back(MSG_ReadString(&msg));
      continue;
    }
    if (op != svc_gamestate) return g;
    break;
  }
  g.reliableSequence = MSG_ReadLong(&msg);
  for (;;) {
    const int op = MSG_ReadByte(&msg);
    if (op == svc_configstring) {
      const int index = MSG_ReadShort(&msg);
      g.configstrings[index] = MSG_ReadBigString(&msg);
    } else if (op == svc_baseline) {
      const int number = MSG_ReadBits(&msg, MAX_GENTITYBITS);
      // Baselines travel as differences from a zeroed entity, so decoding has to start from the
      // same zeroed state to give back the full structure.
      entityState_t nullstate{}, es{};
      MSG_ReadDeltaEntity(&msg, &nullstate, &es, number);
      g.baselines[number] = es;
    } else if (op == svc_EOF) {
      break;
    } else {
      return g;
    }
  }
  g.slot = MSG_ReadLong(&msg);
  g.checksumFeed = MSG_ReadLong(&msg);
  // The second end marker closes the message itself, the first having closed the gamestate's list.
  // Reading further than cursize means the contents were made up from padding.
  g.complete = MSG_ReadByte(&msg) == svc_EOF && msg.readcount <= msg.cursize;
  return g;
}

int GamestatesIn(const std::vector<std::vector<byte>> &messages) {
  int n = 0;
  for (const auto &m : messages) n += Decode(m).complete ? 1 : 0;
  return n;
}

// ---------------------------------------------------------------- fixture

class Clmsg : public ::testing::Test {
 protected:
  // SetUp compares this with sv_pure and loads the map again when they differ. A derived fixture
  // chooses its kind of server by overriding it.
  virtual bool Pure() const { return false; }
  void SetUp() override {
    // A fresh minute on the clock: every bucket has drained.
    clockNow += 120000;
    // The level is kept from test to test and loaded again only if an error ended it or the pure
    // setting differs. A test that changes level data therefore has to put it back.
    if (level.state != LEVEL_RUNNING || !gvm || (sv_pure->integer != 0) != Pure()) {
      SpawnSample(Pure());
    }
    InstallRecorder();
    dvtest::FreeSlots();
    // These settings also outlive a test. The flood test, for one, leaves sv_floodProtect at 0 and
    // the locations test leaves sv_clientTLD at 1, so each test starts by setting them to known
    // values.
    Cvar_Set("sv_reconnectlimit", "0");
    Cvar_Set("sv_floodProtect", "1");
    Cvar_Set("sv_infiniteStamina", "0");
    Cvar_Set("sv_clientTLD", "0");
    Cvar_Set("developer", "0");
    // Cleared last, so that calls caused by loading the map or freeing the slots don't count
    // towards the test.
    g_calls.clear();
  }
  // Runs even when an assertion ended the test early, so debug prints can't leak into the next
  // test's captured text.
  void TearDown() override { Cvar_Set("developer", "0"); }

  std::unique_ptr<Player> Join(const std::string &ip, int qport, const std::string &name = "tester") {
    auto p = std::make_unique<Player>(ip, qport, name);
    return p;
  }
  // The first message of a client that has not seen the level yet.
  void Prime(Player &p) {
    // Server id 0 is not the level's id, which makes the server answer a connected client with the
    // gamestate. That answer stays in p.messages afterwards, so a test that counts gamestates
    // calls Forget first.
    ClientMessage(0, 0, 0).SendTo(p.cl);
    ASSERT_EQ(p.cl->state, CS_PRIMED);
    p.Receive();
  }
  // Brings a joined player into the game in the order the server asks for: gamestate, then the
  // check on a pure server, then the first move. On a pure server a move before the check would
  // bring the gamestate again and no activation.
  void Activate(Player &p, int serverTime = 95) {
    Prime(p);
    if (Pure()) PassPureCheck(p);
    ClientMessage(level.serverId, p.cl->gamestateMessageNum, p.cl->reliableSequence)
        .Moves(p.cl, false, {Cmd(serverTime)})
        .SendTo(p.cl);
    ASSERT_EQ(p.cl->state, CS_ACTIVE);
    // What joining sent and what the module was asked on the way are dropped, so the test body
    // starts with empty lists.
    p.Forget();
    g_calls.clear();
  }
  // Client commands numbered on from the last one the server ran.
  void Commands(Player &p, const std::vector<std::string> &texts) {
    ClientMessage m = Current(p.cl);
    int n = p.cl->lastClientCommand;
    // With lastClientCommand at 4, for example, two texts are numbered 5 and 6. That leaves no
    // gap, so none of them is skipped as old and the client isn't dropped for lost commands.
    for (const std::string &t : texts) m.Command(++n, t);
    m.SendTo(p.cl);
  }
  int Checksum(const char *file) {
    int sum = 0;
    // An EXPECT is used because ASSERT can't return from a function that yields a value. If the
    // file isn't found, the test is marked as failed and goes on with whatever sum holds.
    EXPECT_TRUE(FS_FindPakOfFile(file, &sum, nullptr, 0)) << file;
    return sum;
  }
  std::string GoodCp() {
    const int cgame = Checksum("vm/cgame.yvm");
    const int extra = Checksum("extra/readme.txt");
    // The total is the feed combined by exclusive or with each listed checksum and then with their
    // number, here 2. With a feed of 100 and checksums 5 and 9: 100 ^ 5 is 97, 97 ^ 9 is 104, and
    // 104 ^ 2 is 106.
    const int total = level.checksumFeed ^ cgame ^ extra ^ 2;
    // The order is server id, the checksums of the cgame and ui archives, an @ sign, the list of
    // archives and the total. It has to be built for the running level, since both the id and the
    // feed come from it.
    return "cp " + std::to_string(level.serverId) + " " + std::to_string(cgame) + " " +
           std::to_string(Checksum("vm/ui.yvm")) + " @ " + std::to_string(cgame) + " " +
           std::to_string(extra) + " " + std::to_string(total);
  }
  void PassPureCheck(Player &p) {
    Commands(p, {GoodCp()});
    // Two flags tell the stages apart: gotCP says that a check arrived, pureAuthentic that it
    // passed. A failed check also sets the first, so both have to be looked at.
    ASSERT_EQ(p.cl->gotCP, 1);
    ASSERT_EQ(p.cl->pureAuthentic, 1);
  }
  static std::string LastCommand(const serverClient_t *cl) {
    // Reads the newest command queued for the client from the server's ring, whether or not it has
    // been sent yet. This is how the tests read the reason for a drop.
    return cl->reliableCommands[cl->reliableSequence & (MAX_RELIABLE_COMMANDS - 1)];
  }
};

class PureClmsg : public Clmsg {
 protected:
  bool Pure() const override { return true; }
};

// ---------------------------------------------------------------- parsing

TEST_F(Clmsg, FirstMessagePrimesTheClientWithTheWholeGamestate) {
  auto p = Join("127.0.9.1", 101);
  // The gamestate goes out as the next message, so it must get the number that outgoingSequence
  // holds before the call.
  const int sequence = p->cl->netchan.outgoingSequence;
  Cvar_Set("developer", "1");
  dvtest::PrintCapture capture;
  ClientMessage(0, 0, 0).SendTo(p->cl);
  EXPECT_NE(capture.text().find("SV_SendClientGameState() for tester\n"), std::string::npos);
  EXPECT_NE(capture.text().find("Going from CS_CONNECTED to CS_PRIMED for tester\n"),
            std::string::npos);
  EXPECT_EQ(p->cl->state, CS_PRIMED);
  EXPECT_EQ(p->cl->gamestateMessageNum, sequence);
  EXPECT_EQ(p->cl->justConnected, 0);
  const int slot = (int)(p->cl - svs.clients);
  EXPECT_EQ(p->cl->gentity, SV_GentityForNumber(slot));

  p->Receive();
  ASSERT_EQ(p->messages.size(), 1u);
  const Gamestate g = Decode(p->messages[0]);
  ASSERT_TRUE(g.complete);
  EXPECT_EQ(g.lastClientCommand, 0);
  EXPECT_EQ(g.reliableSequence, p->cl->reliableSequence);
  EXPECT_EQ(g.slot, slot);
  EXPECT_EQ(g.checksumFeed, level.checksumFeed);
  std::map<int, std::string> expected;
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    // Empty configstrings are not sent, so they are left out here too. Comparing the whole maps
    // then shows a string too many as well as one too few.
    if (level.configstrings[i] && level.configstrings[i][0]) expected[i] = level.configstrings[i];
  }
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(g.configstrings, expected);
  int baselines = 0;
  for (int i = 0; i < MAX_GENTITIES; i++) {
    if (!level.baselineUsed[i]) continue;
    baselines++;
    ASSERT_EQ(g.baselines.count(i), 1u) << i;
    EXPECT_EQ(memcmp(&g.baselines.at(i), &level.svEntities[i].baseline, sizeof(entityState_t)), 0)
        << "baseline " << i;
  }
  EXPECT_GT(baselines, 0);
  // The loop finds baselines that were not sent or differ. Comparing the counts also finds ones
  // that were sent without being in use.
  EXPECT_EQ((int)g.baselines.size(), baselines);
}

TEST_F(Clmsg, AcknowledgementsOutsideTheirRangeIgnoreTheMessage) {
  auto p = Join("127.0.9.2", 102);
  Activate(*p);
  serverClient_t *cl = p->cl;
  struct Case {
    const char *what;
    int ackOffset;       // added to the newest sequence the client may acknowledge
    int reliableOffset;  // added to reliableSequence
    bool taken;
  };
  const Case cases[] = {
      {"newest message and command", 0, 0, true},
      {"message not sent yet", 1, 0, false},
      {"message far ahead", 1000000, 0, false},
      {"command not sent yet", 0, 1, false},
      {"older command still pending", 0, -1, true},
  };
  // Two commands are queued so that the offset of -1 below names a command that was really sent.
  SV_SendReliableText(cl, "print \"one\"");
  SV_SendReliableText(cl, "print \"two\"");
  for (const Case &c : cases) {
    g_calls.clear();
    const int before = cl->lastClientCommand;
    ClientMessage(level.serverId, cl->netchan.outgoingSequence - 1 + c.ackOffset,
                  cl->reliableSequence + c.reliableOffset)
        .Command(before + 1, "probe")
        .SendTo(cl);
    // An ignored message must leave no trace: its command doesn't reach the game and isn't counted
    // as received, so the client will send it again.
    EXPECT_EQ(cl->lastClientCommand, c.taken ? before + 1 : before) << c.what;
    EXPECT_EQ(CommandsSeen(), c.taken ? std::vector<std::string>{"probe"}
                                      : std::vector<std::string>{})
        << c.what;
  }

  // More than 128 commands behind: the acknowledgement jumps to the newest one.
  cl->reliableAcknowledge = 10;
  // The numbers are set by hand. The message acknowledges 11 while the newest command is 140, a
  // distance of 129 and so just over the limit.
  cl->reliableSequence = 140;
  dvtest::PrintCapture capture;
  ClientMessage(level.serverId, cl->netchan.outgoingSequence - 1, 11)
      .Command(cl->lastClientCommand + 1, "probe")
      .SendTo(cl);
  // The 130 is counted from the acknowledgement held before the message, 140 - 10, and not from
  // the 11 that the message carries.
  EXPECT_EQ(capture.text(), "^3WARNING: dropping 130 commands from tester\n");
  EXPECT_EQ(cl->reliableAcknowledge, 140);
  EXPECT_EQ(cl->state, CS_ACTIVE);
}

TEST_F(Clmsg, RepeatedCommandsAreSkippedAndAGapDropsTheClient) {
  auto p = Join("127.0.9.3", 103);
  Activate(*p);
  serverClient_t *cl = p->cl;
  cl->lastClientCommand = 4;
  // A message that repeats 3 and 4 (already run) and brings 5.
  Current(cl).Command(3, "old").Command(4, "old").Command(5, "five").SendTo(cl);
  EXPECT_EQ(CommandsSeen(), std::vector<std::string>{"five"});
  EXPECT_EQ(cl->lastClientCommand, 5);
  EXPECT_STREQ(cl->lastClientCommandString, "five");

  g_calls.clear();
  dvtest::PrintCapture capture;
  // After 5 the number 7 leaves one command lost. The drop ends the message, so 8 isn't run either
  // and lastClientCommand stays at 5.
  Current(cl).Command(7, "seven").Command(8, "eight").SendTo(cl);
  EXPECT_NE(capture.text().find("Client tester lost 1 clientCommands\n"), std::string::npos);
  EXPECT_EQ(cl->state, CS_ZOMBIE);
  EXPECT_EQ(LastCommand(cl), "disconnect \"Lost reliable commands\"");
  EXPECT_EQ(CommandsSeen(), std::vector<std::string>{});
  EXPECT_EQ(cl->lastClientCommand, 5);
}

TEST_F(Clmsg, FirstUserCommandsActivateThePrimedClient) {
  auto p = Join("127.0.9.4", 104);
  Prime(*p);
  serverClient_t *cl = p->cl;
  const int slot = (int)(cl - svs.clients);
  // A configstring changed while the client was primed follows at activation.
  SV_SetConfigstring(700, "changed while primed");
  // A change made while the client is primed is only marked here. Activation sends the string's
  // current value and clears the mark.
  EXPECT_EQ(cl->csUpdated[700], 1);
  // Given a value other than zero so that the check below can tell that activation reset it.
  cl->timeOffset = 250;
  g_calls.clear();
  Cvar_Set("developer", "1");
  dvtest::PrintCapture capture;
  ClientMessage(level.serverId, cl->gamestateMessageNum, cl->reliableSequence)
      .Moves(cl, true, {Cmd(500), Cmd(520)})
      .SendTo(cl);
  EXPECT_NE(capture.text().find("tester acknowledged gamestate\n"), std::string::npos);
  EXPECT_NE(capture.text().find("Going from CS_PRIMED to CS_ACTIVE for tester\n"),
            std::string::npos);
  EXPECT_EQ(cl->timeOffset, 0);
  EXPECT_EQ(cl->state, CS_ACTIVE);
  EXPECT_EQ(cl->gentity, SV_GentityForNumber(slot));
  EXPECT_EQ(cl->gentity->s.number, slot);
  EXPECT_EQ(cl->lastSnapshotTime, svs.time - 9999);
  EXPECT_EQ(cl->csUpdated[700], 0);
  EXPECT_EQ(LastCommand(cl), "cs 700 \"changed while primed\"");
  // Begun with the first command; only the second is new enough to be run.
  ASSERT_EQ(CallsOf(GE_CLIENT_BEGIN).size(), 1u);
  EXPECT_EQ(CallsOf(GE_CLIENT_BEGIN)[0].client, slot);
  EXPECT_EQ(CallsOf(GE_CLIENT_BEGIN)[0].serverTime, 500);
  ASSERT_EQ(CallsOf(GE_CLIENT_THINK).size(), 1u);
  EXPECT_EQ(CallsOf(GE_CLIENT_THINK)[0].serverTime, 520);
  // The first snapshot after activation is a full one, whatever the client asked.
  EXPECT_EQ(cl->deltaMessage, cl->netchan.outgoingSequence - (PACKET_BACKUP + 1));
  // The frame of the acknowledged message is marked as well. The mask turns the message number
  // into an index into the ring of frames.
  EXPECT_NE(cl->frames[cl->gamestateMessageNum & PACKET_MASK].messageAcked, 0);
  // Put back because the next test may run on the same level.
  SV_SetConfigstring(700, "");
}

TEST_F(Clmsg, OnlyUserCommandsNewerThanTheLastRunReachTheGame) {
  auto p = Join("127.0.9.5", 105);
  Activate(*p, 95);
  serverClient_t *cl = p->cl;
  // The last command run has time 95. So 100 is run, 90 is older than 100 and skipped, and 110 is
  // run.
  Current(cl).Moves(cl, true, {Cmd(100, 8), Cmd(90, 8), Cmd(110, 8)}).SendTo(cl);
  std::vector<int> ran;
  for (const GameCall &c : CallsOf(GE_CLIENT_THINK)) ran.push_back(c.serverTime);
  EXPECT_EQ(ran, (std::vector<int>{100, 110}));
  EXPECT_EQ(cl->lastUsercmd.serverTime, 110);
  EXPECT_EQ(cl->deltaMessage, cl->netchan.outgoingSequence - 1);

  // Commands sent again, and one beyond the newest of the message, are not run again.
  g_calls.clear();
  // None of the three passes: 105 is older than the last run at 110, 130 lies beyond 110, the time
  // of the message's last command, and 110 itself is not newer.
  Current(cl).Moves(cl, false, {Cmd(105), Cmd(130), Cmd(110)}).SendTo(cl);
  EXPECT_TRUE(CallsOf(GE_CLIENT_THINK).empty());
  // This number lies further back than the ring of frames reaches, so no frame can serve as the
  // base and the next snapshot has to be a full one.
  EXPECT_EQ(cl->deltaMessage, cl->netchan.outgoingSequence - (PACKET_BACKUP + 1));
}

TEST_F(Clmsg, LostGamestateIsSentAgainOnceTheAcknowledgementPassesIt) {
  auto p = Join("127.0.9.6", 106);
  Prime(*p);
  serverClient_t *cl = p->cl;
  const int first = cl->gamestateMessageNum;
  p->Forget();
  // Still acknowledging what came before the gamestate: it may be on its way.
  ClientMessage(0, first - 1, 0).SendTo(cl);
  // Acknowledging the gamestate's own number isn't enough either. Something sent after it has to
  // be acknowledged before it counts as lost.
  ClientMessage(0, first, 0).SendTo(cl);
  EXPECT_EQ(cl->gamestateMessageNum, first);
  p->Receive();
  EXPECT_EQ(GamestatesIn(p->messages), 0);

  // Later messages arrived without the level: the gamestate was lost.
  byte data[64];
  msg_t later;
  MSG_Init(&later, data, 32);
  // Sends an empty message as number first + 1, which gives the client something newer than the
  // gamestate to acknowledge.
  SV_Netchan_Transmit(cl, &later);
  Cvar_Set("developer", "1");
  dvtest::PrintCapture capture;
  ClientMessage(0, first + 1, 0).SendTo(cl);
  EXPECT_NE(capture.text().find("tester: dropped gamestate, resending\n"), std::string::npos);
  // The filler took first + 1, so the gamestate sent again is number first + 2.
  EXPECT_EQ(cl->gamestateMessageNum, first + 2);
  p->Receive();
  EXPECT_EQ(GamestatesIn(p->messages), 1);

  // At most four gamestates a second: the first one and three resends.
  p->Forget();
  for (int i = 0; i < 4; i++) {
    MSG_Init(&later, data, 32);
    SV_Netchan_Transmit(cl, &later);
    ClientMessage(0, cl->netchan.outgoingSequence - 1, 0).SendTo(cl);
  }
  p->Receive();
  // Two of the four were used up before the loop, by the first gamestate and one resend. Of the
  // four tries here two therefore succeed.
  EXPECT_EQ(GamestatesIn(p->messages), 2);
  clockNow += 1000;
  ClientMessage(0, cl->netchan.outgoingSequence - 1, 0).SendTo(cl);
  p->Receive();
  // messages has not been emptied since the loop, so this is the two from before plus one after a
  // second has passed.
  EXPECT_EQ(GamestatesIn(p->messages), 3);
}

TEST_F(Clmsg, MessagesFromBeforeAMapRestartAreIgnored) {
  auto p = Join("127.0.9.7", 107);
  Activate(*p);
  serverClient_t *cl = p->cl;
  const int serverId = level.serverId;
  const int restarted = level.restartedServerId;
  // Ids from restartedServerId up to, but not including, serverId count as sent before the
  // restart. Setting both by hand gives that state without running a restart.
  level.restartedServerId = serverId;
  level.serverId = serverId + 500;  // a "map_restart" gave the level a new id
  Cvar_Set("developer", "1");
  dvtest::PrintCapture capture;
  ClientMessage(serverId, cl->netchan.outgoingSequence - 1, cl->reliableSequence)
      .Command(cl->lastClientCommand + 1, "probe")
      .SendTo(cl);
  EXPECT_NE(capture.text().find("tester: ignoring pre map_restart / outdated client message\n"),
            std::string::npos);
  // An id older than the level itself is no restart: an active client's message is
  // dropped without a gamestate.
  capture.clear();
  ClientMessage(serverId - 1, cl->netchan.outgoingSequence - 1, cl->reliableSequence)
      .Command(cl->lastClientCommand + 1, "probe")
      .SendTo(cl);
  EXPECT_EQ(capture.text().find("ignoring pre map_restart"), std::string::npos);
  // Covers both messages above, since the list has not been cleared between them.
  EXPECT_TRUE(CommandsSeen().empty());
  EXPECT_EQ(cl->state, CS_ACTIVE);
  // The level is shared with later tests. The checks above are EXPECTs, which don't leave the
  // test, so these two lines are reached even if one fails.
  level.serverId = serverId;
  level.restartedServerId = restarted;
}

TEST_F(Clmsg, DownloadingClientIsHeardDespiteItsOldServerId) {
  auto p = Join("127.0.9.8", 108);
  serverClient_t *cl = p->cl;
  // The name alone marks a download as running. Otherwise a message with id 0 would prime the
  // client, as in the first test.
  Y_strncpyz(cl->downloadName, "zzextra.pk3", sizeof(cl->downloadName));
  ClientMessage(0, 0, 0).Command(1, "probe").SendTo(cl);
  EXPECT_EQ(cl->state, CS_CONNECTED);
  EXPECT_EQ(cl->lastClientCommand, 1);
  // Cleared so that the second half depends on the last command string alone. That string also has
  // to be set by hand, because the first message left "probe" in it.
  cl->downloadName[0] = '\0';
  // The same after its last "nextdl" while the next block is awaited.
  Y_strncpyz(cl->lastClientCommandString, "nextdl 3", sizeof(cl->lastClientCommandString));
  ClientMessage(0, 0, 0).Command(2, "probe").SendTo(cl);
  EXPECT_EQ(cl->state, CS_CONNECTED);
  EXPECT_EQ(cl->lastClientCommand, 2);
}

TEST_F(Clmsg, MalformedPiecesAreReported) {
  auto p = Join("127.0.9.9", 109);
  Activate(*p);
  serverClient_t *cl = p->cl;
  const int slot = (int)(cl - svs.clients);
  struct Case {
    std::vector<int> bytes;
    std::string printed;
  };
  // Each entry holds the raw bytes that follow a good command, and the exact text expected. The
  // first two give a move with a count just outside its range, the last two an operation that the
  // parser doesn't take.
  const Case cases[] = {
      {{clc_moveNoDelta, 0}, "cmdCount < 1\n"},
      {{clc_move, 33}, "cmdCount > MAX_PACKET_USERCMDS\n"},
      {{9}, "WARNING: bad command byte 9 for client " + std::to_string(slot) + "\n"},
      {{clc_nop}, "WARNING: bad command byte 1 for client " + std::to_string(slot) + "\n"},
  };
  for (const Case &c : cases) {
    g_calls.clear();
    dvtest::PrintCapture capture;
    ClientMessage m = Current(cl);
    // Stands ahead of the broken piece to show that the parser doesn't undo what it has already
    // run: the command reaches the game, the rest of the message doesn't, and the client stays.
    m.Command(cl->lastClientCommand + 1, "before");
    for (int b : c.bytes) m.Byte(b);
    m.SendTo(cl);
    EXPECT_EQ(capture.text(), c.printed);
    EXPECT_EQ(CommandsSeen(), std::vector<std::string>{"before"});
    EXPECT_TRUE(CallsOf(GE_CLIENT_THINK).empty());
    EXPECT_EQ(cl->state, CS_ACTIVE);
  }
}

// ---------------------------------------------------------------- client commands

TEST_F(Clmsg, FloodOfUnknownCommandsIsCutUnlessProtectionIsOff) {
  auto p = Join("127.0.10.1", 111);
  Activate(*p);
  const std::vector<std::string> ten(10, "flood");
  Cvar_Set("developer", "1");
  dvtest::PrintCapture capture;
  Commands(*p, ten);
  // A burst of eight passes and the last two are held back. After 500 more milliseconds one
  // further command gets through.
  EXPECT_EQ(CommandsSeen().size(), 8u);
  EXPECT_NE(capture.text().find("client text ignored for tester: flood\n"), std::string::npos);
  // Ignored commands still count as received: the client must not send them again.
  EXPECT_EQ(p->cl->lastClientCommand, 10);

  g_calls.clear();
  clockNow += 500;  // one more token
  Commands(*p, ten);
  EXPECT_EQ(CommandsSeen().size(), 1u);

  g_calls.clear();
  Cvar_Set("sv_floodProtect", "0");
  Commands(*p, ten);
  EXPECT_EQ(CommandsSeen().size(), 10u);
}

TEST_F(Clmsg, UserinfoFloodStopsTheMessageUntilItIsSentAgain) {
  auto p = Join("127.0.10.2", 112);
  Activate(*p);
  std::vector<std::string> texts;
  for (int i = 0; i < 7; i++) texts.push_back("userinfo \"\\name\\renamed" + std::to_string(i) + "\"");
  texts.push_back("after");
  const int before = p->cl->lastClientCommand;
  Commands(*p, texts);
  // The first five are applied, renamed0 to renamed4, and the sixth stops the message. Unlike the
  // flood above, the refused command isn't counted as received, so the client sends it and what
  // follows again.
  EXPECT_EQ(CallsOf(GE_CLIENT_USERINFO_CHANGED).size(), 5u);
  EXPECT_STREQ(p->cl->name, "renamed4");
  EXPECT_EQ(p->cl->lastClientCommand, before + 5);
  EXPECT_TRUE(CommandsSeen().empty());
}

TEST_F(Clmsg, UserinfoCommandAppliesTheInfoAndTellsTheGame) {
  dvtest::PrintCapture quiet;  // the drops' broadcasts
  auto p = Join("127.0.10.3", 113);
  Activate(*p);
  const int slot = (int)(p->cl - svs.clients);
  // Only the first of the three is applied. The second has one argument too many and the third an
  // empty info, and neither reaches the game.
  Commands(*p, {"userinfo \"\\name\\newname\\snaps\\10\"", "userinfo a b", "userinfo \"\""});
  EXPECT_STREQ(p->cl->name, "newname");
  // Ten snapshots a second are 1000 / 10 = 100 milliseconds apart.
  EXPECT_EQ(p->cl->snapshotMsec, 100);
  EXPECT_STREQ(Info_ValueForKey(p->cl->userinfo, "ip"), "127.0.10.3");
  ASSERT_EQ(CallsOf(GE_CLIENT_USERINFO_CHANGED).size(), 1u);
  EXPECT_EQ(CallsOf(GE_CLIENT_USERINFO_CHANGED)[0].client, slot);

  // No room left for the address: the client leaves, and the game, told of the
  // disconnection, hears nothing of a changed user info.
  g_calls.clear();
  // The info itself is 6 + 1006 = 1012 characters long. The ip entry the server adds would take 14
  // more, 1026 in all, and that no longer fits.
  Commands(*p, {"userinfo \"\\name\\" + std::string(1006, 'x') + "\""});
  EXPECT_EQ(p->cl->state, CS_ZOMBIE);
  EXPECT_EQ(LastCommand(p->cl), "disconnect \"userinfo string length exceeded\"");
  EXPECT_EQ(CallsOf(GE_CLIENT_DISCONNECT).size(), 1u);
  EXPECT_TRUE(CallsOf(GE_CLIENT_USERINFO_CHANGED).empty());
}

TEST_F(Clmsg, DisconnectAndVdrCommands) {
  dvtest::PrintCapture quiet;  // the drops' broadcasts
  auto a = Join("127.0.10.4", 114, "alice");
  auto b = Join("127.0.10.5", 115, "bob");
  Activate(*a);
  Activate(*b);
  // Set by hand because this server isn't pure and no check was made. The command has to be seen
  // clearing them.
  a->cl->gotCP = a->cl->pureAuthentic = 1;
  Commands(*a, {"vdr"});
  EXPECT_EQ(a->cl->gotCP, 0);
  EXPECT_EQ(a->cl->pureAuthentic, 0);
  EXPECT_EQ(a->cl->state, CS_ACTIVE);

  // The second command must not run, as the first one already ends the client's visit.
  Commands(*a, {"disconnect", "after"});
  EXPECT_EQ(a->cl->state, CS_ZOMBIE);
  EXPECT_EQ(LastCommand(a->cl), "disconnect \"disconnected\"");
  EXPECT_EQ(LastCommand(b->cl), "print \"alice^7 disconnected\n\"");
  EXPECT_TRUE(CommandsSeen().empty());
}

TEST_F(Clmsg, CommandArgumentsLoseLineBreaksBeforeTheGameSeesThem) {
  auto p = Join("127.0.10.6", 116);
  Activate(*p);
  // The quotes keep the text together as one argument. Each line break becomes a space, while the
  // semicolon stays as it is.
  Commands(*p, {"say \"one\rtwo\nthree;four\""});
  const std::vector<GameCall> calls = CallsOf(GE_CLIENT_COMMAND);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].argv.size(), 2u);
  EXPECT_EQ(calls[0].argv[0], "say");
  EXPECT_EQ(calls[0].argv[1], "one two three;four");
}

TEST_F(Clmsg, CommandsReachTheGameOnlyFromAPrimedClientOnARunningLevel) {
  auto p = Join("127.0.10.7", 117);
  // The message carries the level's own id, so it is read without a gamestate being sent. The
  // command counts as received but isn't passed on, because the client is only connected.
  ClientMessage(level.serverId, 0, 0).Command(1, "early").SendTo(p->cl);
  EXPECT_EQ(p->cl->lastClientCommand, 1);
  EXPECT_TRUE(CommandsSeen().empty());
  Prime(*p);
  Commands(*p, {"primed"});
  EXPECT_EQ(CommandsSeen(), std::vector<std::string>{"primed"});
}

TEST_F(Clmsg, SavedPositionStandsStillOnTheWorldForOneCall) {
  auto p = Join("127.0.10.8", 118);
  Activate(*p);
  // Points to the live state, so the same pointer serves to set values before the command and to
  // check afterwards that they came back.
  playerState_t *ps = SV_PlayerStateForClient((int)(p->cl - svs.clients));
  ps->velocity[0] = 1.0f;
  ps->velocity[1] = 2.0f;
  ps->velocity[2] = 3.0f;
  ps->groundEntityNum = 5;
  ps->pm_type = 3;
  // Both low bits are set. The module should see the lowest one cleared and the other kept, which
  // gives 0x2.
  ps->pm_flags = 0x3;
  for (const char *command : {"save", "savepos"}) {
    g_calls.clear();
    Commands(*p, {std::string(command) + " slot1"});
    const std::vector<GameCall> calls = CallsOf(GE_CLIENT_COMMAND);
    ASSERT_EQ(calls.size(), 1u) << command;
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{command, "slot1"}));
    // The copy RecordingMain took as the module was entered. The checks on ps further down read
    // the state after the call, where the old values must be back.
    const playerState_t &seen = calls[0].ps;
    EXPECT_EQ(seen.velocity[0], 0.0f);
    EXPECT_EQ(seen.velocity[1], 0.0f);
    EXPECT_EQ(seen.velocity[2], 0.0f);
    EXPECT_EQ(seen.groundEntityNum, ENTITYNUM_WORLD);
    EXPECT_EQ(seen.pm_type, 0);
    EXPECT_EQ(seen.pm_flags, 0x2);
    EXPECT_EQ(ps->velocity[1], 2.0f);
    EXPECT_EQ(ps->groundEntityNum, 5);
    EXPECT_EQ(ps->pm_type, 3);
    EXPECT_EQ(ps->pm_flags, 0x3);
  }
}

TEST_F(Clmsg, LocationsCommandAnswersOnlyWhileCountriesAreShown) {
  auto p = Join("127.0.10.9", 119);
  Activate(*p);
  Commands(*p, {"locations"});
  // While the setting is off the server doesn't know this command itself and hands it to the game
  // like any other.
  EXPECT_EQ(CommandsSeen(), std::vector<std::string>{"locations"});
  p->Receive();
  EXPECT_TRUE(p->oob.empty());

  g_calls.clear();
  Cvar_Set("sv_clientTLD", "1");
  Commands(*p, {"locations"});
  EXPECT_TRUE(CommandsSeen().empty());
  p->Receive();
  ASSERT_EQ(p->oob.size(), 1u);
  // A result of 0 from rfind with start position 0 means that the text begins with this header.
  // The rows below it depend on the player and are not compared.
  EXPECT_EQ(p->oob[0].rfind("print\n\nID Name   CC Country\n", 0), 0u) << p->oob[0];
}

TEST_F(Clmsg, LocationsTableAlignsVisibleNames) {
  auto a = Join("127.0.11.1", 121, "tester");
  auto b = Join("127.0.11.2", 122, "^1Red");
  // Country code and name are filled in by hand, so the result doesn't depend on any lookup of the
  // player's address.
  Y_strncpyz(b->cl->tld, "DE", sizeof(b->cl->tld));
  b->cl->countryName = SV_CountryName("DE");
  const int sa = (int)(a->cl - svs.clients), sb = (int)(b->cl - svs.clients);
  dvtest::PrintCapture capture;
  SV_PrintLocations(nullptr);
  char lines[2][128];
  // The name column is as wide as the longest visible name, here 6. Without a country the four
  // spaces are a gap, two blanks for the code and another gap.
  std::snprintf(lines[0], sizeof(lines[0]), "%2i tester^7    Unknown Location\n", sa);
  // The colour code takes no room on screen, so "^1Red" counts as 3 characters and gets 3 spaces
  // of padding.
  std::snprintf(lines[1], sizeof(lines[1]), "%2i ^1Red   ^7 DE Germany\n", sb);
  // Rows come in slot order, so the slots the two players got decide which line is first.
  EXPECT_EQ(capture.text(), std::string("\nID Name   CC Country\n-- ------ -- ----------------\n") +
                                lines[sa < sb ? 0 : 1] + lines[sa < sb ? 1 : 0]);
}

// ---------------------------------------------------------------- user commands

TEST_F(Clmsg, InfiniteStaminaFillsStaminaAfterEveryThink) {
  auto p = Join("127.0.11.3", 123);
  Activate(*p, 100);
  playerState_t *ps = SV_PlayerStateForClient((int)(p->cl - svs.clients));
  struct Case {
    const char *cvar;
    int32_t stat6;
    int32_t expected;
  };
  // The value written is 300 times stats[6]: 7 gives 2100 and -2 gives -600. For the largest value
  // the product wraps around to -300. With the setting off the 11 stays.
  const Case cases[] = {
      {"0", 7, 11},
      {"1", 7, 2100},
      {"1", -2, -600},
      {"1", 0x7fffffff, (int32_t)(300u * 0x7fffffffu)},  // wraps, nothing undefined
  };
  int time = 100;
  for (const Case &c : cases) {
    Cvar_Set("sv_infiniteStamina", c.cvar);
    ps->stats[0] = 11;
    ps->stats[6] = c.stat6;
    // Each round needs a later time than the one before, or the command would be skipped as
    // already run and no think would follow.
    time += 10;
    Current(p->cl).Moves(p->cl, true, {Cmd(time)}).SendTo(p->cl);
    EXPECT_EQ(ps->stats[0], c.expected) << c.cvar << " " << c.stat6;
  }
}

// ---------------------------------------------------------------- gamestate overflow

TEST_F(Clmsg, GamestateOverflowDropsARemoteClientAndErrorsForALocalOne) {
  dvtest::PrintCapture quiet;  // the drops' broadcasts
  const std::string big(1000, 'g');
  // Twenty strings of 1000 characters, 20,000 in all, are more than one gamestate message can
  // take.
  for (int i = 0; i < 20; i++) SV_SetConfigstring(900 + i, big.c_str());
  auto p = Join("127.0.11.4", 124);
  ClientMessage(0, 0, 0).SendTo(p->cl);
  EXPECT_EQ(p->cl->state, CS_ZOMBIE);
  p->Receive();
  // The oversized gamestate must not go out in any form. The client learns of the failure from a
  // connectionless print instead.
  EXPECT_TRUE(p->messages.empty());
  ASSERT_FALSE(p->oob.empty());
  EXPECT_EQ(p->oob[0], "print\n^1SERVER ERROR: gamestate overflow\n");

  // The host's own player is the game: its failure ends the level.
  serverClient_t *local = &svs.clients[3];
  netadr_t loopback{};
  // The address type is what makes this client the local one. The slot is filled in by hand, as no
  // join takes place over the loopback.
  loopback.type = ADR_LOOPBACK;
  Netchan_Setup(NETSRC_SERVER, &local->netchan, &loopback, 7, 0, false);
  local->state = CS_CONNECTED;
  local->gamestateMessageNum = -1;
  auto send = [local]() { SV_SendClientGameState(local); };
  EXPECT_EQ(dvtest::CatchDropMessage(send), "gamestate overflow");
  NET_ResetQueues();
  // SetUp of the next test brings the level back.
  if (level.state == LEVEL_RUNNING) {
    // Needed only if the level is still running. Otherwise the next test loads the map again, and
    // the long strings go with the old level.
    for (int i = 0; i < 20; i++) SV_SetConfigstring(900 + i, "");
  }
}

// ---------------------------------------------------------------- pure servers

TEST_F(PureClmsg, CpNamingLoadedArchivesPasses) {
  auto p = Join("127.0.12.1", 131);
  Prime(*p);
  // The shortest list: one archive, total = feed ^ c ^ 1.
  const int cgame = Checksum("vm/cgame.yvm");
  Commands(*p, {"cp " + std::to_string(level.serverId) + " " + std::to_string(cgame) + " " +
                std::to_string(Checksum("vm/ui.yvm")) + " @ " + std::to_string(cgame) + " " +
                std::to_string(level.checksumFeed ^ cgame ^ 1)});
  EXPECT_EQ(p->cl->gotCP, 1);
  EXPECT_EQ(p->cl->pureAuthentic, 1);
  ClientMessage(level.serverId, p->cl->gamestateMessageNum, p->cl->reliableSequence)
      .Moves(p->cl, false, {Cmd(300)})
      .SendTo(p->cl);
  EXPECT_EQ(p->cl->state, CS_ACTIVE);

  auto q = Join("127.0.12.2", 132);
  Prime(*q);
  PassPureCheck(*q);
}

TEST_F(PureClmsg, BadCpDropsTheClient) {
  dvtest::PrintCapture quiet;  // the drops' broadcasts
  const std::string id = std::to_string(level.serverId);
  const int cgameSum = Checksum("vm/cgame.yvm"), uiSum = Checksum("vm/ui.yvm");
  const int extraSum = Checksum("extra/readme.txt");
  const std::string cgame = std::to_string(cgameSum), ui = std::to_string(uiSum);
  const std::string extra = std::to_string(extraSum);
  // Works out the total as GoodCp does, for any list: the feed, then each checksum, then the
  // number of entries.
  auto total = [](std::vector<int> sums) {
    int t = level.checksumFeed;
    for (int s : sums) t ^= s;
    return std::to_string(t ^ (int)sums.size());
  };
  struct Case {
    const char *what;
    std::string text;
  };
  // Where a total is given it is right for its list, except in the first case, which adds a digit
  // to it. Each of the others can thus fail only by the rule it names. In the repeated one the two
  // equal checksums cancel out, leaving the feed ^ 2.
  const Case cases[] = {
      {"wrong total", "cp " + id + " " + cgame + " " + ui + " @ " + cgame + " " + total({cgameSum}) + "1"},
      {"repeated archive", "cp " + id + " " + cgame + " " + ui + " @ " + cgame + " " + cgame + " " +
                               total({cgameSum, cgameSum})},
      {"archive not loaded", "cp " + id + " " + cgame + " " + ui + " @ 12345 " + total({12345})},
      {"wrong cgame", "cp " + id + " " + extra + " " + ui + " @ " + cgame + " " + total({cgameSum})},
      {"@ as ui", "cp " + id + " " + cgame + " @ @ " + cgame + " " + total({cgameSum})},
      {"no @", "cp " + id + " " + cgame + " " + ui + " x " + cgame + " " + total({cgameSum})},
      {"too few tokens", "cp " + id + " " + cgame + " " + ui + " @"},
      {"empty id", "cp \"\" " + cgame + " " + ui + " @ " + cgame + " " + total({cgameSum})},
  };
  int n = 0;
  for (const Case &c : cases) {
    n++;
    // Each case comes from an address and port number of its own, so one player's drop doesn't get
    // in the way of the next join.
    auto p = Join("127.0.13." + std::to_string(n), 140 + n);
    Prime(*p);
    Commands(*p, {c.text, "after"});
    EXPECT_EQ(p->cl->state, CS_ZOMBIE) << c.what;
    EXPECT_EQ(p->cl->gotCP, 1) << c.what;
    EXPECT_EQ(p->cl->pureAuthentic, 0) << c.what;
    EXPECT_EQ(LastCommand(p->cl), "disconnect \"Unpure client detected. Invalid .PK3 files referenced!\"")
        << c.what;
    // There are eight cases but four slots, and a dropped client still holds its slot as a zombie.
    // The player goes first, then the server's side is freed.
    p.reset();
    dvtest::FreeSlots();
  }
}

TEST_F(PureClmsg, ClientWithoutAPassedCheckIsNotLetIn) {
  auto p = Join("127.0.12.3", 133);
  Prime(*p);
  serverClient_t *cl = p->cl;
  p->Forget();
  // A check answered for an older level changes nothing.
  const std::string outdated = GoodCp().replace(3, std::to_string(level.serverId).size(),
                                                std::to_string(level.serverId - 1));
  // "cp " is three characters long, so the replacement above starts at the id. The checksums are
  // right and just the id is one too low, so the check is ignored without a drop.
  Commands(*p, {outdated});
  EXPECT_EQ(cl->gotCP, 0);
  // Moving without the check: the gamestate again, no activation.
  Cvar_Set("developer", "1");
  dvtest::PrintCapture capture;
  ClientMessage(level.serverId, cl->gamestateMessageNum, cl->reliableSequence)
      .Moves(cl, false, {Cmd(300)})
      .SendTo(cl);
  EXPECT_NE(capture.text().find("tester: didn't get cp command, resending gamestate\n"),
            std::string::npos);
  EXPECT_EQ(cl->state, CS_PRIMED);
  p->Receive();
  EXPECT_EQ(GamestatesIn(p->messages), 1);

  // Once in, "vdr" takes the pass away and the next move ends the visit.
  PassPureCheck(*p);
  // The gamestate was sent again in between, so its number has changed and has to be read afresh
  // here.
  ClientMessage(level.serverId, cl->gamestateMessageNum, cl->reliableSequence)
      .Moves(cl, false, {Cmd(320)})
      .SendTo(cl);
  ASSERT_EQ(cl->state, CS_ACTIVE);
  Commands(*p, {"vdr"});
  // A primed client without the pass got the gamestate again, but one that is already active is
  // dropped.
  Current(cl).Moves(cl, true, {Cmd(340)}).SendTo(cl);
  EXPECT_EQ(cl->state, CS_ZOMBIE);
  EXPECT_EQ(LastCommand(cl), "disconnect \"Cannot validate pure client!\"");
}

}  // namespace
