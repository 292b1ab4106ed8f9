// The programs playing together: a client program joins a dedicated server child, a
// second client joins the first one's game, each talking through its standard input
// and output on 127.0.0.1 and ended by its process id if it does not quit in time.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/client/client_env.h"
#include "tests/support/child.h"

namespace {

using dvtest::ChildProgram;

std::vector<std::string> ProgramArgs(const dvtest::TempDir &home, int port,
                                     const std::string &extra) {
  std::vector<std::string> args = {"+set", "fs_homepath", home.str(), "+set", "net_enabled",
                                   "1", "+set", "net_ip", "127.0.0.1", "+set", "net_port",
                                   std::to_string(port), "+set", "sv_pure", "0", "+set",
                                   "vm_cgame", "0", "+set", "vm_ui", "0"};
  size_t start = 0;
  while (start < extra.size()) {
    size_t end = extra.find(' ', start);
    if (end == std::string::npos) end = extra.size();
    if (end > start) args.push_back(extra.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string DedicatedProgram() { return dvtest::BinaryDir() + "/dravik-ded"; }

TEST(Programs, AClientJoinsADedicatedServerAndQuits) {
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
  const size_t mark = server.Output().size();
  server.Send("status");
  EXPECT_TRUE(server.WaitFor("UnnamedPlayer", 5000, mark)) << server.Output().substr(mark);
  client.Send("quit");
  EXPECT_EQ(client.Wait(10000), 0) << client.Output();
  server.Send("quit");
  EXPECT_EQ(server.Wait(10000), 0) << server.Output();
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
  server.Kill();
  EXPECT_TRUE(client.WaitFor("\nServer connection timed out.\n", 15000))
      << client.Output().substr(client.Output().size() > 2000 ? client.Output().size() - 2000 : 0);
  client.Send("quit");
  EXPECT_EQ(client.Wait(10000), 0);
}

TEST(Programs, EachClientHostsTheSampleLevelAndASecondClientJoinsIt) {
  for (const char *program : {DV_VK_PROGRAM, DV_GL_PROGRAM}) {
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
  const size_t mark = host.Output().size();
  host.Send("status");
  EXPECT_TRUE(host.WaitFor("Guest", 5000, mark)) << host.Output().substr(mark);
  EXPECT_TRUE(host.WaitFor("UnnamedPlayer", 5000, mark)) << host.Output().substr(mark);
  guest.Send("quit");
  EXPECT_EQ(guest.Wait(10000), 0);
  host.Send("quit");
  EXPECT_EQ(host.Wait(10000), 0);
}

}  // namespace

TEST(Programs, BuildShPlayHostsTheSampleLevelAndQuits) {
  // the script plays from build/: other build trees (the sanitizer's) leave it alone
  if (std::filesystem::weakly_canonical(dvtest::BinaryDir()) !=
      std::filesystem::weakly_canonical(dvtest::SourceDir() + "/build")) {
    GTEST_SKIP() << "not the build/ tree";
  }
  dvtest::TempDir home;
  setenv("DV_HOME", home.str().c_str(), 1);
  ChildProgram play("/bin/bash", {dvtest::SourceDir() + "/build.sh", "play", "+set", "net_port",
                                  std::to_string(dvtest::FreeLoopbackPort())});
  unsetenv("DV_HOME");
  ASSERT_TRUE(play.ok());
  EXPECT_TRUE(play.WaitFor("cgame: snapshot ", 50000)) << play.Output();
  play.Send("quit");
  EXPECT_EQ(play.Wait(10000), 0) << play.Output();
}
