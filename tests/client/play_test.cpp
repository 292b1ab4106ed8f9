// The programs playing together: a client program joins a dedicated server child, a
// second client joins the first one's game, each talking through its standard input
// and output on 127.0.0.1 and ended by its process id if it does not quit in time.
#include <string>
#include <vector>

#include "tests/client/client_env.h"
#include "tests/support/child.h"
#include "testclient.h"

namespace {

using cltest::ProgramArgs;
using dvtest::ChildProgram;

std::string DedicatedProgram() { return dvtest::BinaryDir() + "/dravik-ded"; }

TEST(Programs, AClientJoinsADedicatedServerAndQuits) {
  // Declared before the child programs, so the directories are destroyed after them and no running
  // program loses its home.
  dvtest::TempDir serverHome, clientHome;
  const int serverPort = dvtest::FreeLoopbackPort();
  ChildProgram server(DedicatedProgram(), ProgramArgs(serverHome, serverPort, "+map sample"));
  ASSERT_TRUE(server.ok());
  // the level is up once the server has started its game module
  ASSERT_TRUE(server.WaitFor("Server Initialization", 10000)) << server.Output();
  const int clientPort = dvtest::FreeLoopbackPort();
  ChildProgram client(DV_VK_PROGRAM,
                      ProgramArgs(clientHome, clientPort,
                                  "+connect 127.0.0.1:" + std::to_string(serverPort)));
  ASSERT_TRUE(client.ok());
  EXPECT_TRUE(client.WaitFor("cgame: snapshot ", 20000)) << client.Output();
  // Taken before the command is sent, so that only output from here on counts. The player's name
  // may already stand in what the server printed when the client joined.
  const size_t mark = server.Output().size();
  server.Send("status");
  EXPECT_TRUE(server.WaitFor("UnnamedPlayer", 5000, mark)) << server.Output().substr(mark);
  client.Send("quit");
  // Wait gives the exit status, so 0 also shows that the client ended by itself within ten
  // seconds.
  EXPECT_EQ(client.Wait(10000), 0) << client.Output();
  server.Send("quit");
  EXPECT_EQ(server.Wait(10000), 0) << server.Output();
}

// The entities that are no player's, one line per entity, as the test module prints them.
std::string EntityLine(int serverTime, const entityState_t &e) {
  char line[160];
  // Lines are compared as text, so this format has to stay the same as the module's, down to the
  // spaces and %g.
  std::snprintf(line, sizeof(line), "cgame: entity %d %d %g %g %g\n", serverTime, e.number,
                (double)e.pos.trBase[0], (double)e.pos.trBase[1], (double)e.pos.trBase[2]);
  return line;
}

// The test client serves as a second, separate decoder: it joins the same server, and its entities
// are compared as text with those the client program printed for the same server times.
TEST(Programs, TheTestClientDecodesTheSameEntitiesAtTheSameServerTimes) {
  dvtest::TempDir serverHome, clientHome;
  const int serverPort = dvtest::FreeLoopbackPort();
  ChildProgram server(DedicatedProgram(), ProgramArgs(serverHome, serverPort, "+map sample"));
  ASSERT_TRUE(server.WaitFor("Server Initialization", 10000)) << server.Output();
  ChildProgram client(DV_VK_PROGRAM,
                      ProgramArgs(clientHome, dvtest::FreeLoopbackPort(),
                                  "+set cg_printEntities 1 +connect 127.0.0.1:" +
                                      std::to_string(serverPort)));
  // The client must already be printing entities before the test client starts, or the two might
  // share no server times.
  ASSERT_TRUE(client.WaitFor("cgame: entity ", 20000)) << client.Output();

  testclient::Client oracle;
  ASSERT_TRUE(oracle.Ok());
  oracle.Connect(serverPort, "\\name\\oracle");
  std::vector<std::string> decoded;
  int lastTime = -1;
  // Ends after 400 polls or once 400 lines are collected, but a snapshot that has been started is
  // always taken whole.
  for (int i = 0; i < 400 && decoded.size() < 400; i++) {
    dvtest::clockNow += 10;  // the test client's resends follow this program's clock
    oracle.Poll(10);
    oracle.Frame();
    const testclient::Snapshot &s = oracle.snap();
    // A poll may bring nothing new, so a server time already handled is skipped and no line is
    // collected twice.
    if (oracle.state() != testclient::TC_ACTIVE || !s.valid || s.serverTime == lastTime) continue;
    lastTime = s.serverTime;
    for (int k = 0; k < s.numEntities; k++) {
      const entityState_t &e = oracle.SnapshotEntity(s, k);
      // Numbers below 64 belong to players and are left out.
      if (e.number >= 64) decoded.push_back(EntityLine(s.serverTime, e));
    }
  }
  // A failed connection would leave the list empty, and decoded.back() below needs at least one
  // line.
  ASSERT_GT(decoded.size(), 20u) << oracle.error();
  // The result is ignored on purpose: the client may not have received this very snapshot, and the
  // wait only gives it time to catch up.
  client.WaitFor(decoded.back(), 3000);
  const std::string &printed = client.Output();
  int same = 0;
  for (const std::string &line : decoded) {
    // the server time of the line, then whether the client printed that time at all
    const std::string time = line.substr(0, line.find(' ', 14) + 1);
    // The two clients need not receive the same snapshots, so times the client never printed are
    // passed over.
    if (printed.find(time) == std::string::npos) continue;
    EXPECT_NE(printed.find(line), std::string::npos) << line;
    same++;
  }
  // Without this the loop could pass by skipping every line.
  EXPECT_GT(same, 10);
  oracle.Disconnect();
  client.Send("quit");
  EXPECT_EQ(client.Wait(10000), 0);
  server.Send("quit");
  EXPECT_EQ(server.Wait(10000), 0);
}

TEST(Programs, AClientOfAServerEndedByItsProcessIdTimesOut) {
  dvtest::TempDir serverHome, clientHome;
  const int serverPort = dvtest::FreeLoopbackPort();
  ChildProgram server(DedicatedProgram(), ProgramArgs(serverHome, serverPort, "+map sample"));
  ASSERT_TRUE(server.WaitFor("Server Initialization", 10000)) << server.Output();
  ChildProgram client(DV_GL_PROGRAM,
                      ProgramArgs(clientHome, dvtest::FreeLoopbackPort(),
                                  "+set cl_timeout 5 +connect 127.0.0.1:" +
                                      std::to_string(serverPort)));
  ASSERT_TRUE(client.WaitFor("cgame: snapshot ", 20000)) << client.Output();
  // The server gets no chance to say goodbye, so the client can notice the loss only by the
  // silence. With cl_timeout at 5 seconds, the 15 second wait leaves ample room.
  server.Kill();
  EXPECT_TRUE(client.WaitFor("\nServer connection timed out.\n", 15000))
      << client.Output().substr(client.Output().size() > 2000 ? client.Output().size() - 2000 : 0);
  client.Send("quit");
  // Losing the server must not end the client, which still has to obey "quit" and exit with 0.
  EXPECT_EQ(client.Wait(10000), 0);
}

// A newcomer's plain command, without the play command's settings: the sample content's
// own configuration picks the modules it carries, and the level plays.
TEST(Programs, ThePlainCommandPlaysTheSampleLevel) {
  dvtest::TempDir home;
  // The arguments are spelled out in place of ProgramArgs, so only the home, the address and the
  // port are set from outside.
  ChildProgram client(DV_VK_PROGRAM,
                      {"+set", "fs_homepath", home.str(), "+set", "net_ip", "127.0.0.1", "+set",
                       "net_port", std::to_string(dvtest::FreeLoopbackPort()), "+map", "sample"});
  ASSERT_TRUE(client.WaitFor("cgame: init", 20000)) << client.Output();
  client.Send("set developer 1");
  EXPECT_TRUE(client.WaitFor("cgame: snapshot ", 20000)) << client.Output();
  // Looks at all output since the start, so a module that failed first and was loaded on a second
  // try is caught too.
  EXPECT_EQ(client.Output().find("VM_Create on cgame failed"), std::string::npos);
  client.Send("quit");
  EXPECT_EQ(client.Wait(10000), 0);
}

TEST(Programs, EachClientHostsTheSampleLevelAndASecondClientJoinsIt) {
  for (const char *program : {DV_VK_PROGRAM, DV_GL_PROGRAM}) {
    // A new home for each program, so the second does not start with a configuration the first one
    // wrote.
    dvtest::TempDir home;
    ChildProgram host(program, ProgramArgs(home, dvtest::FreeLoopbackPort(), "+map sample"));
    ASSERT_TRUE(host.WaitFor("cgame: snapshot ", 20000)) << program << host.Output();
    host.Send("quit");
    EXPECT_EQ(host.Wait(10000), 0) << program;
  }
  // the OpenGL program joins the Vulkan program's game
  dvtest::TempDir hostHome, guestHome;
  const int hostPort = dvtest::FreeLoopbackPort();
  ChildProgram host(DV_VK_PROGRAM, ProgramArgs(hostHome, hostPort, "+map sample"));
  ASSERT_TRUE(host.WaitFor("cgame: snapshot ", 20000)) << host.Output();
  ChildProgram guest(DV_GL_PROGRAM, ProgramArgs(guestHome, dvtest::FreeLoopbackPort(),
                                                "+set name Guest +connect 127.0.0.1:" +
                                                    std::to_string(hostPort)));
  ASSERT_TRUE(guest.WaitFor("cgame: snapshot ", 20000)) << guest.Output();
  // Both names are searched for from this point, so they must come from the status list and not
  // from earlier join messages.
  const size_t mark = host.Output().size();
  host.Send("status");
  EXPECT_TRUE(host.WaitFor("Guest", 5000, mark)) << host.Output().substr(mark);
  // The host plays in its own game under the default name, so the list has to show two players.
  EXPECT_TRUE(host.WaitFor("UnnamedPlayer", 5000, mark)) << host.Output().substr(mark);
  // The guest leaves first, while its server is still running.
  guest.Send("quit");
  EXPECT_EQ(guest.Wait(10000), 0);
  host.Send("quit");
  EXPECT_EQ(host.Wait(10000), 0);
}

}  // namespace
