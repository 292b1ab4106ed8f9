// Both client programs, run as child processes with a home of their own, start the
// client, bind the null renderer, load the UI module and shut down cleanly on "quit".
#include <sys/wait.h>

#include <cstdio>

#include "tests/client/client_env.h"

namespace {

struct ProgramRun {
  int status;
  std::string output;
};

ProgramRun RunProgram(const std::string &program, const std::string &home,
                      const std::string &lines = "") {
  const std::string cmd = program + " +set fs_homepath " + home + " +set net_ip 127.0.0.1 " +
                          lines + " +quit 2>&1 </dev/null";
  ProgramRun r{-1, ""};
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.output.append(buf, n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(ClientPrograms, StartAndQuitCleanly) {
  for (const char *program : {DV_GL_PROGRAM, DV_VK_PROGRAM}) {
    dvtest::TempDir home;
    const ProgramRun r = RunProgram(program, home.str());
    EXPECT_EQ(r.status, 0) << program << "\n" << r.output;
    SCOPED_TRACE(program);
    cltest::ExpectInOrder(r.output, {"----- Client Initialization -----\n",
                                     "----- Client Initialization Complete -----\n",
                                     "----- Initializing Renderer ----\n", "ui: init 0\n",
                                     "--- Common Initialization Complete ---\n",
                                     "----- Client Shutdown (Client quit) -----\n",
                                     "ui: shutdown\n", "-----------------------\n"});
    EXPECT_EQ(home.read("ykey").size(), 2048u) << program;
  }
}

TEST(DedicatedProgram, BindsKeysButWritesNoBindings) {
  dvtest::TempDir home;
  const ProgramRun r =
      RunProgram(DV_DED_PROGRAM, home.str(), "+bind x echo hi +bindlist +set sv_hostname keys");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("x \"echo hi\"\n"), std::string::npos) << r.output;
  // the configuration is written at quit, without a single binding line
  const std::string config = home.read("yxdv4/yxconfig_server.cfg");
  EXPECT_NE(config.find("seta sv_hostname \"keys\""), std::string::npos) << config;
  EXPECT_EQ(config.find("bind"), std::string::npos) << config;
}

}  // namespace
