// The operator's commands as the console runs them: one dedicated engine in this
// process on the sample level, with the test game module of the "ccmdsgame" folder
// printing what the engine tells it. Players are put into slots the way a finished
// connect leaves them; the network is off, so nothing is ever sent.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/sv_local.h"
#include "tests/support/dvtest.h"
#include "tests/support/svpeer.h"

namespace {

using dvtest::clockNow;
using dvtest::Console;

// The frame's wait moves the clock by the time it would have slept.
void TestSleep(int usec) { clockNow += usec >= 1000 ? (usec + 500) / 1000 : 1; }

// One engine serves every test here: the environment starts it once, and the tests share its
// process, cvars and slots. With sv_maxclients 8 the valid slots are 0 to 7, so 8 is the first
// number out of range. The sleep hook lets waits move the test clock instead of costing real time.
// Googletest owns the environment object and deletes it.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(
    new dvtest::ServerEnvironment({.sleep = TestSleep,
                                   .clockStart = 100000,
                                   .network = false,
                                   .settings = "+set fs_game ccmdsgame +set sv_maxclients 8",
                                   .vmGame = 0}));

// One common frame: the frame time moves on, so a restart is no longer "this frame".
std::string Frame() {
  // The capture has to be open before the frame runs, since it collects what the engine prints
  // while it exists; the tests read the module's lines from the returned text.
  dvtest::PrintCapture cap;
  Com_Frame(false);
  return cap.text();
}

// Reads a config string through a buffer of the engine's largest string size and returns it by
// value, so the result outlives the buffer.
std::string Configstring(int index) {
  char buf[MAX_STRING_CHARS];
  SV_GetConfigstring(index, buf, sizeof(buf));
  return buf;
}

// A player in slot n as a finished connect leaves it, then moved on to the state.
serverClient_t *Put(int n, serverClientState_t state, const std::string &name,
                    netadrtype_t type = ADR_IP, const std::string &extra = "") {
  // Builds the slot directly instead of going through a handshake. The engine's own code frees the
  // slot first, while the fields it may need are still there; the memset then clears what an
  // earlier test left. Doing it the other way round would wipe those fields before they could be
  // released.
  serverClient_t *cl = &svs.clients[n];
  SV_FreeClient(cl);
  memset(cl, 0, sizeof(*cl));
  netadr_t *adr = &cl->netchan.remoteAddress;
  adr->type = type;
  if (type == ADR_IP) {
    const std::string ip = "127.0.0." + std::to_string(10 + n);
    inet_pton(AF_INET, ip.c_str(), adr->ip);
    adr->port = htons((uint16_t)(27960 + n));
  }
  cl->state = state;
  // Setting the user info stores the string; applying it fills the fields derived from it, such as
  // the name that the lookups and messages use. The order matters, because the second call works
  // from what the first one stored. The extra text must itself start with a backslash to continue
  // the key and value pairs.
  SV_SetUserinfo(n, ("\\name\\" + name + "\\rate\\25000" + extra).c_str());
  SV_ApplyUserinfo(cl, true, false);
  // The memset left this at zero, which would read as a long silence once frames run; the current
  // time makes the player look freshly heard from.
  cl->lastPacketTime = svs.time;
  // The player state is kept outside the client slot, so the memset above does not reach it.
  // Without this a score or position set by an earlier test would show up again.
  memset(SV_PlayerStateForClient(n), 0, sizeof(playerState_t));
  // An active player needs an entity, and the entity must carry its slot number. In the other
  // states the pointer stays null from the memset.
  if (state == CS_ACTIVE) {
    cl->gentity = SV_GentityForNumber(n);
    cl->gentity->s.number = n;
  }
  return cl;
}

// What was queued for a client since the last call.
std::vector<std::string> Queued(serverClient_t *cl) {
  // Commands are numbered upwards and stored in a ring, so the number is masked to find the place;
  // the mask works because the ring's size is a power of two. With acknowledge at 3 and sequence
  // at 5, commands 4 and 5 are returned, oldest first.
  std::vector<std::string> out;
  for (int i = cl->reliableAcknowledge + 1; i <= cl->reliableSequence; i++) {
    out.push_back(cl->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
  }
  // Stands in for the client's acknowledgement. It makes the next call return just what is queued
  // after this one, and keeps the ring from filling up with commands nobody answers.
  cl->reliableAcknowledge = cl->reliableSequence;
  return out;
}

using Texts = std::vector<std::string>;

// Every test starts on a freshly loaded level with its slots emptied first. Because that load
// happens in the current frame, a test that wants map_restart to take effect must call Frame()
// beforehand.
class Ccmds : public ::testing::Test {
 protected:
  void SetUp() override {
    dvtest::FreeSlots();
    // These cvars are changed by some of the tests and outlive them in the shared engine, so they
    // are put back here rather than at the end of each test. A failed assertion in one test then
    // cannot disturb the next.
    Cvar_Set("sv_gotoMsgBigtext", "0");
    Cvar_Set("sv_clientTLD", "0");
    Cvar_Set("g_doWarmup", "0");
    Cvar_Set("sv_sayprefix", "Console:");
    const std::string out = Console("map sample");
    ASSERT_EQ(level.state, LEVEL_RUNNING) << out;
    // The 0 tells a full level start from a restart, which prints 1. The line also proves that the
    // test's own module is the one running.
    ASSERT_NE(out.find("ccmdsgame: init 0\n"), std::string::npos) << out;
  }
  // This is the live state in the module's array, not a copy: tests write scores and positions
  // through it and read back what the commands did.
  playerState_t *Ps(int n) { return SV_PlayerStateForClient(n); }
};

// ---------------------------------------------------------------- lookups and usage

TEST_F(Ccmds, ArgumentAndLookupMessagesAreExact) {
  // Gives the table a name that resolves, so a line such as "teleport Busy 1 2" can fail just for
  // its arguments and not for an unknown player.
  Put(1, CS_ACTIVE, "Busy");
  // Sixty characters are used to show that the error message repeats a long map name whole,
  // without cutting it.
  const std::string longName(60, 'a');
  const std::string forcecvarUsage =
      "Usage: forcecvar <client> \"<cvar>\" \"<value>\"\n"
      "       forcecvar allbots \"<cvar>\" \"<value>\" = force for all the bots\n"
      "       forcecvar all  \"<cvar>\" \"<value>\" = force for everyone\n";
  const std::string sendUsage =
      "Usage: sendclientcommand <client> <command>\n"
      "       sendclientcommand all <command> = send to everyone\n";
  const std::string teleportUsage = "Usage: teleport <player> [<x> <y> <z> | <player>]\n";
  // Whole outputs are compared, so wording and punctuation count: the second player of a teleport
  // is reported with a full stop after "server", the first without. The number 99999999999 does
  // not fit 32 bits and comes out as 2147483647, the largest value, which is then refused as a
  // slot out of range.
  const struct {
    std::string line, expected;
  } cases[] = {
      {"kicknum", "Usage: kicknum <client number>\n"},
      {"clientkick 1 2", "Usage: clientkick <client number>\n"},
      {"kicknum x1", "Bad slot number: x1\n"},
      {"kicknum \"\"", "Bad slot number: \n"},
      {"kicknum 8", "Bad client slot: 8\n"},
      {"kicknum 99999999999", "Bad client slot: 2147483647\n"},
      {"kicknum 5", "Client 5 is not active\n"},
      {"kick", "Usage: kick <player name>\nkick all = kick everyone\nkick allbots = kick all bots\n"},
      {"kick a b", "Usage: kick <player name>\nkick all = kick everyone\nkick allbots = kick all bots\n"},
      {"kick nobody", "Player nobody is not on the server\n"},
      {"dumpuser", "Usage: dumpuser <userid>\n"},
      {"dumpuser nobody", "Player nobody is not on the server\n"},
      {"tell", "Usage: tell <client number> <text>\n"},
      {"tell 1", "Usage: tell <client number> <text>\n"},
      {"tell 6 hi", "Client 6 is not active\n"},
      {"teleport", teleportUsage},
      {"teleport Busy 1 2", teleportUsage},
      {"teleport Busy 1 2 3 4", teleportUsage},
      {"teleport nobody", "Player nobody is not on the server\nUnable to find specified player.\n"},
      {"teleport Busy nobody", "Player nobody is not on the server.\nUnable to find target player.\n"},
      {"forcecvar", forcecvarUsage},
      {"forcecvar Busy name", forcecvarUsage},
      {"forcecvar Busy \"\" x", forcecvarUsage},
      {"forcecvar nobody name x", "Player nobody is not on the server\n"},
      {"sendclientcommand Busy", sendUsage},
      {"sendclientcommand Busy \"\"", sendUsage},
      {"spoof Busy", "Usage: spoof <client> <command>\n"},
      {"spoof nobody say hi", "Player nobody is not on the server\n"},
      {"locations", "Disabled on this server.\n"},
      {"map", ""},
      {"map nosuchmap", "Can't find map maps/nosuchmap.bsp\n"},
      {"map " + longName, "Can't find map maps/" + longName + ".bsp\n"},
  };
  // A level start would give a new server id, so comparing it after the loop shows that none of
  // the map lines in the table started anything.
  const int serverId = level.serverId;
  for (const auto &c : cases) {
    EXPECT_EQ(Console(c.line), c.expected) << c.line;
  }
  // nothing was started or stopped, and the player is untouched
  EXPECT_EQ(level.serverId, serverId);
  EXPECT_EQ(level.state, LEVEL_RUNNING);
  EXPECT_EQ(svs.clients[1].state, CS_ACTIVE);
  EXPECT_EQ(Queued(&svs.clients[1]), Texts{});
}

TEST_F(Ccmds, CommandsWithoutARunningServerSaySo) {
  Frame();  // the frame time moves away from the level's
  const std::string out = Console("killserver");
  EXPECT_NE(out.find("----- Server Shutdown (killserver) -----\n"), std::string::npos) << out;
  ASSERT_EQ(Cvar_VariableIntegerValue("sv_running"), 0);
  // Two loops are needed because the message differs: these commands end it with a full stop, the
  // three below do not.
  for (const char *line : {"status", "kick x", "kickall", "kickbots", "kicknum 1", "clientkick 1",
                           "dumpuser x", "map_restart", "teleport x", "serverinfo", "systeminfo",
                           "say hi", "tell 1 hi", "locations"}) {
    EXPECT_EQ(Console(line), "Server is not running.\n") << line;
  }
  for (const char *line : {"forcecvar x name y", "spoof x say", "sendclientcommand x print"}) {
    EXPECT_EQ(Console(line), "Server is not running\n") << line;
  }
  // Stopping a server that is already stopped prints nothing. The two lookups after it return
  // null, so a caller has to handle that result.
  EXPECT_EQ(Console("killserver"), "");
  EXPECT_EQ(SV_ClientForArg(), nullptr);
  EXPECT_EQ(SV_ClientForSlotArg(), nullptr);
}

// ---------------------------------------------------------------- the player table

TEST_F(Ccmds, StatusListsEveryStateAndPadsNamesByVisibleLength) {
  // Slot 4 is left empty on purpose and must be missing from the table, while the zombie in slot
  // 3, which has no name, must still get a row.
  Put(0, CS_ACTIVE, "Host", ADR_LOOPBACK);
  Put(1, CS_CONNECTED, "Joining");
  Put(2, CS_PRIMED, "^1Pri^7med");
  Put(3, CS_ZOMBIE, "");
  serverClient_t *fast = Put(5, CS_ACTIVE, "^2Greenish^7Longname");
  serverClient_t *bot = Put(6, CS_ACTIVE, "Botty", ADR_BOT);
  // The first persistant entry is what the score column shows; the negative value checks that the
  // sign fits the column.
  Ps(0)->persistant[0] = 3;
  Ps(5)->persistant[0] = -5;
  svs.clients[0].ping = 0;
  fast->ping = 1500;  // shown as 999
  bot->ping = 0;

  // W = 16 ("GreenishLongname"), A = 10 ("127.0.0.15")
  const std::string b = " ";
  // Names are padded by what is seen, not by bytes: "^1Pri^7med" shows 6 characters and gets 10
  // spaces to reach 16. Players who are not yet or no longer active show CON, PRM or ZMB in place
  // of a ping. The host and the bot show rate 0 although their user info asks for 25000.
  const std::string expected =
      "map: sample\n"
      "cl score ping name" + std::string(12, ' ') + " address" + std::string(3, ' ') + " rate\n"
      "-- ----- ---- " + std::string(16, '-') + " " + std::string(10, '-') + " -----\n"
      " 0     3    0 Host" + std::string(12, ' ') + "^7 loopback" + std::string(2, ' ') +
      "     0\n"
      " 1     0 CON Joining" + std::string(9, ' ') + "^7 127.0.0.11" + " 25000\n"
      " 2     0 PRM ^1Pri^7med" + std::string(10, ' ') + "^7 127.0.0.12" + " 25000\n"
      " 3     0 ZMB " + std::string(16, ' ') + "^7 127.0.0.13" + " 25000\n"
      " 5    -5  999 ^2Greenish^7Longname^7 127.0.0.15 25000\n"
      " 6     0    0 Botty" + std::string(11, ' ') + "^7 bot" + std::string(7, ' ') + "     0\n"
      "\n";
  EXPECT_EQ(Console("status"), expected);
}

TEST_F(Ccmds, StatusOfAnEmptyServerKeepsTheMinimumWidths) {
  // With no rows to measure, the columns shrink to their headings: 4 for "name" and 7 for
  // "address".
  EXPECT_EQ(Console("status"),
            "map: sample\n"
            "cl score ping name address rate\n"
            "-- ----- ---- ---- ------- -----\n"
            "\n");
}

TEST_F(Ccmds, DumpuserAndTheInfoCommandsPrintKeyValueLines) {
  Put(2, CS_ACTIVE, "^3Gold", ADR_IP, "\\model\\grunt");
  // found by the name without colour codes and without case
  const std::string out = Console("dumpuser gold");
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // output begins with the heading.
  EXPECT_EQ(out.rfind("userinfo\n--------\n", 0), 0u) << out;
  EXPECT_NE(out.find("name                 ^3Gold\n"), std::string::npos) << out;
  EXPECT_NE(out.find("model                grunt\n"), std::string::npos) << out;
  // A slot number finds the same player as the name does, so the two outputs must be identical.
  EXPECT_EQ(Console("dumpuser 2"), out);

  const std::string server = Console("serverinfo");
  EXPECT_EQ(server.rfind("Server info settings:\n", 0), 0u) << server;
  EXPECT_NE(server.find("mapname              sample\n"), std::string::npos) << server;
  const std::string system = Console("systeminfo");
  EXPECT_EQ(system.rfind("System info settings:\n", 0), 0u) << system;
  EXPECT_NE(system.find("sv_serverid          " + std::to_string(level.serverId) + "\n"),
            std::string::npos)
      << system;
}

// ---------------------------------------------------------------- kicks

TEST_F(Ccmds, KickRefusesTheHostAndDropsOthersWithTheKickText) {
  // The loopback address is what makes this player the host; neither the name nor slot 0 is tested
  // apart from it.
  Put(0, CS_ACTIVE, "Host", ADR_LOOPBACK);
  serverClient_t *victim = Put(1, CS_ACTIVE, "Victim");
  serverClient_t *colour = Put(2, CS_ACTIVE, "^3Colour");
  // Both times are set back by five seconds so that the later comparison with svs.time proves the
  // kick itself renewed them.
  victim->lastPacketTime = colour->lastPacketTime = svs.time - 5000;
  for (const char *line : {"kick Host", "kick 0", "kicknum 0", "clientkick 0"}) {
    EXPECT_EQ(Console(line), "Cannot kick host player\n") << line;
  }
  EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);

  // On the console the broadcast shows its line break as a backslash and an n, while the command
  // queued for the client, checked below, holds a real line break.
  EXPECT_EQ(Console("kick victim"),
            "broadcast: print \"Victim^7 was kicked\\n\"\nccmdsgame: disconnect 1\n");
  EXPECT_EQ(victim->state, CS_ZOMBIE);
  EXPECT_EQ(victim->lastPacketTime, svs.time);  // the zombie time starts now
  EXPECT_EQ(Queued(colour), (Texts{"print \"Victim^7 was kicked\n\""}));

  EXPECT_EQ(Console("kicknum 2"),
            "broadcast: print \"^3Colour^7 was kicked\\n\"\nccmdsgame: disconnect 2\n");
  EXPECT_EQ(colour->state, CS_ZOMBIE);
  EXPECT_EQ(colour->lastPacketTime, svs.time);
}

TEST_F(Ccmds, KickAllWithAPlayerNamedAllKicksOnlyThatPlayer) {
  // The word "all" is looked up as a player name first and means everyone only when that lookup
  // fails, which is why the same command is run twice here with different results.
  Put(0, CS_ACTIVE, "Host", ADR_LOOPBACK);
  serverClient_t *named = Put(1, CS_ACTIVE, "all");
  serverClient_t *other = Put(2, CS_PRIMED, "Other");
  serverClient_t *bot = Put(3, CS_ACTIVE, "Botty", ADR_BOT);
  EXPECT_EQ(Console("kick all"),
            "broadcast: print \"all^7 was kicked\\n\"\nccmdsgame: disconnect 1\n");
  EXPECT_EQ(named->state, CS_ZOMBIE);
  EXPECT_EQ(other->state, CS_PRIMED);
  EXPECT_EQ(bot->state, CS_ACTIVE);

  // now nobody is called that: everyone but the host goes, bots are freed at once
  EXPECT_EQ(Console("kick all"),
            "Player all is not on the server\n"
            "broadcast: print \"Other^7 was kicked\\n\"\nccmdsgame: disconnect 2\n"
            "broadcast: print \"Botty^7 was kicked\\n\"\nccmdsgame: disconnect 3\n");
  EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
  EXPECT_EQ(other->state, CS_ZOMBIE);
  EXPECT_EQ(bot->state, CS_FREE);
  EXPECT_EQ(named->lastPacketTime, svs.time);
}

TEST_F(Ccmds, KickVariantsChooseBotsOrEveryoneButTheHost) {
  // Holds a command with the states expected afterwards for a human and for a bot. A kicked human
  // stays as a zombie for a while; a kicked bot leaves a free slot at once.
  struct Case {
    const char *line;
    serverClientState_t human, bot;
  } cases[] = {
      {"kick allbots", CS_ACTIVE, CS_FREE},
      {"kickbots", CS_ACTIVE, CS_FREE},
      {"kickall", CS_ZOMBIE, CS_FREE},
  };
  for (const Case &c : cases) {
    // All five slots are filled again for each command, so what the previous one kicked has no
    // effect on the next.
    Put(0, CS_ACTIVE, "Host", ADR_LOOPBACK);
    Put(1, CS_ACTIVE, "Human");
    Put(2, CS_CONNECTED, "Newcomer");
    Put(3, CS_ACTIVE, "Bot1", ADR_BOT);
    Put(4, CS_ACTIVE, "Bot2", ADR_BOT);
    Console(c.line);
    EXPECT_EQ(svs.clients[0].state, CS_ACTIVE) << c.line;
    EXPECT_EQ(svs.clients[1].state, c.human) << c.line;
    // The newcomer shares the human's fate but starts from another state: spared, it is still
    // CS_CONNECTED; kicked, it is a zombie like the human.
    EXPECT_EQ(svs.clients[2].state, c.human == CS_ACTIVE ? CS_CONNECTED : CS_ZOMBIE) << c.line;
    EXPECT_EQ(svs.clients[3].state, c.bot) << c.line;
    EXPECT_EQ(svs.clients[4].state, c.bot) << c.line;
  }
}

// ---------------------------------------------------------------- map_restart

TEST_F(Ccmds, MapRestartRightAfterASpawnDoesNothing) {
  // No Frame() is called after SetUp, so the level started in this very frame and the restart is
  // ignored. The unchanged flag and clock show that nothing ran.
  const int flags = svs.snapFlagServerCount;
  const int time = svs.time;
  EXPECT_EQ(Console("map_restart 0"), "");
  EXPECT_EQ(svs.snapFlagServerCount, flags);
  EXPECT_EQ(svs.time, time);
}

TEST_F(Ccmds, DelayedMapRestartCountsDownAndRestartsTenSecondsLater) {
  serverClient_t *active = Put(1, CS_ACTIVE, "Active");
  serverClient_t *primed = Put(2, CS_PRIMED, "Primed");
  // A value other than zero, so that the reset to 0 checked at the end can be seen.
  primed->timeOffset = 500;
  Frame();
  // Throws away whatever was queued up to here; the comparison after the command must see its
  // commands alone.
  Queued(active);
  Queued(primed);
  const int start = level.time;
  const int serverId = level.serverId;
  EXPECT_EQ(Console("map_restart 10"), "");
  // Level time runs in milliseconds, so a delay of 10 seconds sets the mark at start + 10000. The
  // same number goes into config string 5, through which the clients learn of it.
  EXPECT_EQ(level.restartTime, start + 10000);
  EXPECT_EQ(Configstring(5), std::to_string(start + 10000));
  EXPECT_EQ(Queued(active), (Texts{"cs 5 \"" + std::to_string(start + 10000) + "\""}));

  // a second restart meanwhile changes nothing
  Frame();
  EXPECT_EQ(Console("map_restart"), "");
  EXPECT_EQ(Console("map_restart 0"), "");
  EXPECT_EQ(level.restartTime, start + 10000);
  EXPECT_EQ(level.serverId, serverId);

  int before = level.time;
  std::string out;
  // The new server id is the sign that the restart has happened. The limit of 1000 frames keeps a
  // restart that fails to come from hanging the test, and "before" ends up holding the level time
  // just ahead of the frame that restarted.
  for (int i = 0; i < 1000 && level.serverId == serverId; i++) {
    before = level.time;
    out = Frame();
  }
  ASSERT_NE(level.serverId, serverId) << "no restart";
  // the restart came in the first frame after the level time reached the mark
  EXPECT_GE(before, start + 10000);
  // The upper bound leaves 200 milliseconds for the frame step, since the mark is rarely hit
  // exactly.
  EXPECT_LT(before, start + 10000 + 200);
  EXPECT_EQ(level.restartTime, 0);
  EXPECT_EQ(level.serverId, com_frameTime);
  EXPECT_EQ(Cvar_VariableIntegerValue("sv_serverid"), com_frameTime);
  EXPECT_NE(out.find("ccmdsgame: init 1\n"), std::string::npos) << out;
  // The three numbers are the slot, the first-time flag and the bot flag: a restart offers the
  // players to the game again, not as new ones.
  EXPECT_NE(out.find("ccmdsgame: connect 1 0 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ccmdsgame: connect 2 0 0\n"), std::string::npos) << out;
  EXPECT_EQ(level.state, LEVEL_RUNNING);
  EXPECT_EQ(level.restarting, 0);
  const Texts got = Queued(active);
  EXPECT_NE(std::find(got.begin(), got.end(), "map_restart\n"), got.end());
  const Texts gotPrimed = Queued(primed);
  EXPECT_NE(std::find(gotPrimed.begin(), gotPrimed.end(), "map_restart\n"), gotPrimed.end());
  // both enter the new level's world; the primed one starts its clock afresh
  EXPECT_NE(out.find("ccmdsgame: begin 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ccmdsgame: begin 2\n"), std::string::npos) << out;
  EXPECT_EQ(active->state, CS_ACTIVE);
  EXPECT_EQ(primed->state, CS_ACTIVE);
  EXPECT_EQ(primed->timeOffset, 0);
}

TEST_F(Ccmds, ImmediateMapRestartRunsFramesAndDropsRefusedPlayers) {
  serverClient_t *stays = Put(1, CS_ACTIVE, "Stays");
  serverClient_t *joining = Put(4, CS_CONNECTED, "Joining");
  serverClient_t *bot = Put(2, CS_ACTIVE, "Botty", ADR_BOT);
  // The module refuses a player with this key when it is offered with the first-time flag at 0.
  // Put() does not ask the module, so the restart is the first occasion for the refusal.
  serverClient_t *leaves = Put(3, CS_ACTIVE, "Leaves", ADR_IP, "\\refuse\\1");
  Frame();
  // Recognisable values: the active player's last move must survive the restart, while the 64 of
  // the joining player must be cleared.
  stays->lastUsercmd.forwardmove = 127;
  stays->lastUsercmd.serverTime = 4242;
  joining->lastUsercmd.forwardmove = 64;
  const int flags = svs.snapFlagServerCount;
  const int svTime = svs.time;
  const int levelTime = level.time;

  const std::string out = Console("map_restart 0");
  EXPECT_NE(out.find("ccmdsgame: init 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ccmdsgame: connect 2 0 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("SV_MapRestart_f(0): dropped client 3 - denied!\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("dropped client 1"), std::string::npos) << out;
  // The restart flips this one bit and leaves the others alone, so clients can tell snapshots of
  // the new level from old ones. A second restart would flip it back.
  EXPECT_EQ(svs.snapFlagServerCount, flags ^ 4);
  // The two clocks move by different amounts during the restart: the server's by 100 milliseconds,
  // the level's by 400.
  EXPECT_EQ(svs.time, svTime + 100);
  EXPECT_EQ(level.time, levelTime + 400);
  EXPECT_EQ(level.serverId, com_frameTime);
  EXPECT_EQ(leaves->state, CS_ZOMBIE);
  EXPECT_EQ(bot->state, CS_ACTIVE);
  // the players that stay enter the world again: an active one with its last move,
  // one still connecting with none
  for (int n : {1, 2, 4}) {
    EXPECT_NE(out.find("ccmdsgame: begin " + std::to_string(n) + "\n"), std::string::npos) << n;
  }
  EXPECT_EQ(out.find("ccmdsgame: begin 3\n"), std::string::npos) << out;
  EXPECT_EQ(stays->state, CS_ACTIVE);
  EXPECT_EQ(stays->lastUsercmd.forwardmove, 127);
  EXPECT_EQ(stays->lastUsercmd.serverTime, 4242);
  EXPECT_EQ(joining->state, CS_ACTIVE);
  EXPECT_EQ(joining->lastUsercmd.forwardmove, 0);
  const Texts got = Queued(stays);
  ASSERT_GE(got.size(), 2u);
  // The restart notice has to be the first command queued; the message about the refused player
  // comes after it.
  EXPECT_EQ(got[0], "map_restart\n");
  EXPECT_NE(std::find(got.begin(), got.end(), "print \"Leaves^7 Refused by the game.\n\""),
            got.end());
}

TEST_F(Ccmds, MapRestartWithWarmupOrALatchedChangeRestartsAtOnce) {
  Frame();
  Cvar_Set("g_doWarmup", "1");
  const int flags = svs.snapFlagServerCount;
  // Warmup overrides the delay: despite the 10 the module is initialised again within the command,
  // and no restart time is left pending.
  EXPECT_NE(Console("map_restart 10").find("ccmdsgame: init 1\n"), std::string::npos);
  EXPECT_EQ(level.restartTime, 0);
  EXPECT_EQ(svs.snapFlagServerCount, flags ^ 4);

  // The restart above counts as a level start in this frame, so without another frame the next
  // map_restart would be ignored.
  Frame();
  // A set from the console stays pending for this cvar until the server starts anew. That pending
  // change turns the restart into a full start, as the expected first two lines show.
  Console("set g_gametype 3");
  const std::string out = Console("map_restart 0");
  EXPECT_EQ(out.rfind("variable change -- restarting.\n------ Server Initialization ------\n", 0),
            0u)
      << out;
  EXPECT_EQ(level.state, LEVEL_RUNNING);
  // SetUp does not reset the game type, so it has to be put back here for the tests that follow.
  Cvar_Set("g_gametype", "0");
}

// ---------------------------------------------------------------- maps

TEST_F(Ccmds, MapCommandsSetCheatsAndTheGameType) {
  Put(3, CS_ACTIVE, "Botty", ADR_BOT);
  Console("devmap sample");
  EXPECT_EQ(Cvar_VariableIntegerValue("sv_cheats"), 1);
  EXPECT_EQ(svs.clients[3].state, CS_ACTIVE);  // kept by devmap outside single player
  Console("map sample");
  EXPECT_EQ(Cvar_VariableIntegerValue("sv_cheats"), 0);

  // The single player forms switch the game type to 2 on their own, and the "dev" in the name
  // decides about cheats just as it does for map and devmap.
  const std::string out = Console("spdevmap sample");
  EXPECT_EQ(Cvar_VariableIntegerValue("g_gametype"), 2);
  EXPECT_EQ(Cvar_VariableIntegerValue("sv_cheats"), 1);
  EXPECT_STREQ(Cvar_VariableString("g_doWarmup"), "0");
  EXPECT_EQ(svs.clients[3].state, CS_FREE);  // single player starts without bots

  // The slot was emptied by the command before, so a new bot is needed to show that spmap removes
  // bots too.
  Put(3, CS_ACTIVE, "Botty", ADR_BOT);
  Console("spmap sample");
  EXPECT_EQ(Cvar_VariableIntegerValue("sv_cheats"), 0);
  EXPECT_EQ(svs.clients[3].state, CS_FREE);

  // leaving single player resets the game type and the bots
  Put(3, CS_ACTIVE, "Botty", ADR_BOT);
  Console("map sample");
  EXPECT_EQ(Cvar_VariableIntegerValue("g_gametype"), 0);
  EXPECT_EQ(svs.clients[3].state, CS_FREE);
  EXPECT_EQ(Cvar_VariableIntegerValue("sv_maxclients"), 8);
}

TEST_F(Ccmds, MapNamesCompleteFromTheMapsFolder) {
  // Completion works on the edit line itself, with the cursor at the end of the typed text. The
  // finished line gains a leading backslash and a trailing space.
  field_t field{};
  Y_strncpyz(field.buffer, "devmap sam", sizeof(field.buffer));
  field.cursor = (int)strlen(field.buffer);
  // Keeps anything the completion prints out of the test's output.
  dvtest::PrintCapture quiet;
  Field_AutoComplete(&field);
  EXPECT_STREQ(field.buffer, "\\devmap sample ");
}

// ---------------------------------------------------------------- messages

TEST_F(Ccmds, SayQueuesChatWithThePrefixForEveryone) {
  // One player is active and one still primed, since chat has to reach both.
  serverClient_t *a = Put(1, CS_ACTIVE, "A");
  serverClient_t *b = Put(2, CS_PRIMED, "B");
  EXPECT_EQ(Console("say \"hello\""), "");
  EXPECT_EQ(Queued(a), (Texts{"chat \"Console:hello\""}));
  EXPECT_EQ(Queued(b), (Texts{"chat \"Console:hello\""}));
  Console("say two words");
  EXPECT_EQ(Queued(a), (Texts{"chat \"Console:two words\""}));
  // An empty say and one of 1001 characters both queue nothing, which the single empty comparison
  // covers. The next line sends 1000 characters, the longest text that is still accepted.
  Console("say");
  Console("say " + std::string(1001, 'x'));  // too long: nothing
  EXPECT_EQ(Queued(a), Texts{});
  Console("say " + std::string(1000, 'x'));
  EXPECT_EQ(Queued(a), (Texts{"chat \"Console:" + std::string(1000, 'x') + "\""}));
  // Drops the earlier chat that was not read for this player, so the last comparison sees just the
  // line with the new prefix.
  Queued(b);
  Cvar_Set("sv_sayprefix", "Admin: ");
  Console("say hi");
  EXPECT_EQ(Queued(b), (Texts{"chat \"Admin: hi\""}));
}

TEST_F(Ccmds, TellReachesOneSlotAndEchoesOnTheConsole) {
  serverClient_t *a = Put(1, CS_ACTIVE, "A");
  serverClient_t *b = Put(4, CS_ACTIVE, "B");
  // The prefix is "Console_Tell:" and not the say prefix that SetUp sets. The echo on the console
  // carries the same text as the queued command.
  EXPECT_EQ(Console("tell 4 see you"), "Console_Tell:see you\n");
  EXPECT_EQ(Queued(b), (Texts{"chat \"Console_Tell:see you\""}));
  EXPECT_EQ(Queued(a), Texts{});
}

TEST_F(Ccmds, SendClientCommandKeepsTheRawText) {
  serverClient_t *a = Put(1, CS_ACTIVE, "A");
  serverClient_t *b = Put(2, CS_ACTIVE, "B");
  // The quotes and the double space must arrive as typed. Putting the text together again from its
  // separate arguments would lose both.
  EXPECT_EQ(Console("sendclientcommand all cp \"big  text\""), "");
  EXPECT_EQ(Queued(a), (Texts{"cp \"big  text\""}));
  EXPECT_EQ(Queued(b), (Texts{"cp \"big  text\""}));
  // The percent signs must reach the client as plain characters, so the text may not be used as a
  // print format on its way.
  EXPECT_EQ(Console("sendclientcommand b print \"%s%n\""), "");
  EXPECT_EQ(Queued(b), (Texts{"print \"%s%n\""}));
  EXPECT_EQ(Queued(a), Texts{});
}

TEST_F(Ccmds, SpoofHandsTheCommandToTheGameForThatPlayer) {
  Put(4, CS_ACTIVE, "^5Spoofed");
  // The module prints a bar before each argument, which shows that the quoted "hi there" arrives
  // as one argument and that the command name itself is argument 0.
  EXPECT_EQ(Console("spoof spoofed say \"hi there\" now"),
            "ccmdsgame: command 4|say|hi there|now\n");
  EXPECT_EQ(Console("spoof 4 kill"), "ccmdsgame: command 4|kill\n");
}

// ---------------------------------------------------------------- changing players

TEST_F(Ccmds, TeleportMovesToAPlayerOrAPointAndTellsThem) {
  serverClient_t *three = Put(3, CS_ACTIVE, "^1Three");
  serverClient_t *four = Put(4, CS_ACTIVE, "^2Four");
  VectorSet(Ps(3)->origin, 1, 2, 3);
  // The velocity is set so that the test can see the teleport stop the player; otherwise the old
  // motion would carry on at the new place.
  VectorSet(Ps(3)->velocity, 100, 0, 0);
  VectorSet(Ps(4)->origin, 64, -32.5f, 24);

  // With a player and no target the command reports the position and moves nobody.
  EXPECT_EQ(Console("teleport 3"), "Position: 1.000000 2.000000 3.000000\n");
  EXPECT_EQ(Console("teleport 3 4"), "");
  EXPECT_EQ(Ps(3)->origin[0], 64);
  EXPECT_EQ(Ps(3)->origin[1], -32.5f);
  EXPECT_EQ(Ps(3)->origin[2], 24);
  EXPECT_EQ(Ps(3)->velocity[0], 0);
  // Both players are told, and the names appear without their own colour codes, so "^2Four"
  // becomes "^7Four". The stored names must keep their codes, which the two comparisons after this
  // check.
  EXPECT_EQ(Queued(three), (Texts{"print \"^4You have been teleported to ^7Four\n\""}));
  EXPECT_EQ(Queued(four), (Texts{"print \"^7Three ^4has been teleported to you\n\""}));
  EXPECT_STREQ(three->name, "^1Three");
  EXPECT_STREQ(four->name, "^2Four");

  // With this cvar set the same messages go out as "cp" instead of "print". A teleport to a point
  // has no second player, so its message names nobody.
  Cvar_Set("sv_gotoMsgBigtext", "1");
  EXPECT_EQ(Console("teleport four 10 20.5 -30"), "");
  EXPECT_EQ(Ps(4)->origin[1], 20.5f);
  EXPECT_EQ(Ps(4)->origin[2], -30);
  EXPECT_EQ(Queued(four), (Texts{"cp \"^4You have been teleported\n\""}));
  EXPECT_EQ(Console("teleport 4 three"), "");
  EXPECT_EQ(Queued(four), (Texts{"cp \"^4You have been teleported to ^7Three\n\""}));
  EXPECT_EQ(Queued(three), (Texts{"cp \"^7Four ^4has been teleported to you\n\""}));
}

TEST_F(Ccmds, ForcecvarAllbotsRenamesEveryBotAndTellsTheGame) {
  Put(1, CS_ACTIVE, "Human");
  Put(2, CS_ACTIVE, "Bot1", ADR_BOT);
  Put(5, CS_ACTIVE, "Bot2", ADR_BOT);
  // The module prints a line for each player whose user info it is told about, so the missing line
  // for slot 1 shows that the human was left out.
  const std::string out = Console("forcecvar allbots name Robot");
  EXPECT_EQ(out.find("ccmdsgame: userinfo 1"), std::string::npos) << out;
  EXPECT_NE(out.find("ccmdsgame: userinfo 2 "), std::string::npos) << out;
  EXPECT_NE(out.find("ccmdsgame: userinfo 5 "), std::string::npos) << out;
  for (int n : {2, 5}) {
    EXPECT_STREQ(Info_ValueForKey(svs.clients[n].userinfo, "name"), "Robot") << n;
  }
  EXPECT_STREQ(Info_ValueForKey(svs.clients[1].userinfo, "name"), "Human");

  // a human's name applies at once
  const std::string renamed = Console("forcecvar Human name Renamed");
  EXPECT_EQ(renamed, std::string("ccmdsgame: userinfo 1 ") + svs.clients[1].userinfo + "\n");
  EXPECT_STREQ(svs.clients[1].name, "Renamed");
  // "all" reaches every slot in use; a refused value changes nothing and tells nobody
  Console("forcecvar ALL color 4");
  // The command above was written with "ALL", so the keyword is matched without regard to case,
  // and it reaches humans and bots alike.
  for (int n : {1, 2, 5}) {
    EXPECT_STREQ(Info_ValueForKey(svs.clients[n].userinfo, "color"), "4") << n;
  }
  // The value is a, a backslash and b. A backslash separates keys and values in the user info, so
  // storing it would break the string apart; the old value 4 must still be there.
  const std::string refused = Console("forcecvar 1 color a\\b");
  EXPECT_EQ(refused.find("ccmdsgame"), std::string::npos) << refused;
  EXPECT_STREQ(Info_ValueForKey(svs.clients[1].userinfo, "color"), "4");
}

// ---------------------------------------------------------------- the rest

TEST_F(Ccmds, LocationsListsCountriesWhenEnabled) {
  serverClient_t *cl = Put(1, CS_ACTIVE, "^1Abroad");
  // The country is written straight into the slot, so the test needs no address lookup.
  Y_strncpyz(cl->tld, "DE", sizeof(cl->tld));
  cl->countryName = "Germany";
  EXPECT_EQ(Console("locations"), "Disabled on this server.\n");
  Cvar_Set("sv_clientTLD", "1");
  // The name column is 6 wide, the visible length of "Abroad"; the two characters of the colour
  // code are not counted.
  EXPECT_EQ(Console("locations"),
            "\nID Name   CC Country\n"
            "-- ------ -- -------\n"
            " 1 ^1Abroad^7 DE Germany\n");
}

TEST_F(Ccmds, HeartbeatIsDueAtOnce) {
  // Puts the next heartbeat 300000 milliseconds away, so the command has a visible change to make.
  svs.nextHeartbeatTime = svs.time + 300000;
  EXPECT_EQ(Console("heartbeat"), "");
  EXPECT_EQ(svs.nextHeartbeatTime, svs.time);
}

TEST_F(Ccmds, DedicatedCommandsComeAndGoWithTheMode) {
  Put(1, CS_ACTIVE, "A");
  // Once unregistered, "say" is no longer a command and nothing may be queued. The commands must
  // be registered again before the test ends, because the following tests use the same engine.
  SV_UnregisterDedicatedCommands();
  Console("say gone");
  EXPECT_EQ(Queued(&svs.clients[1]), Texts{});
  SV_RegisterDedicatedCommands();
  SV_RegisterDedicatedCommands();  // a second time is harmless
  EXPECT_EQ(Console("say back"), "");
  EXPECT_EQ(Queued(&svs.clients[1]), (Texts{"chat \"Console:back\""}));
}

}  // namespace
