// The OpenGL program as a user starts it: its report on this machine's driver and the
// settings it registers.
#include <sys/wait.h>

#include <cstdio>

#include "tests/renderer_gl/gl_fixture.h"

namespace gltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string RunProgram(const std::string &lines) {
  dvtest::TempDir home;
  const std::string cmd = std::string(DV_GL_PROGRAM) + " +set fs_homepath " + home.str() +
                          " +set net_ip 127.0.0.1 +set vm_ui 0 " + lines + " +quit 2>&1 </dev/null";
  std::string output;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return output;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) output.append(buf, n);
  const int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  return output;
}

TEST(OpenGLProgram, ReportsTheDriverAndRegistersItsOwnSettings) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display; CTest runs this program under xvfb-run";
  const std::string out = RunProgram("+gfxinfo +cvarlist r_");
  EXPECT_THAT(out, HasSubstr("GL_VENDOR: Mesa"));
  EXPECT_THAT(out, HasSubstr("GL_RENDERER: llvmpipe"));
  EXPECT_THAT(out, HasSubstr("multitexture: enabled\ncompiled vertex arrays: enabled\n"
                             "texenv add: enabled\ncompressed textures: disabled\n"));
  for (const char *line : {" r_vbo \"0\"\n", " r_offsetfactor \"-1\"\n", " r_offsetunits \"-2\"\n",
                           " r_bloom_passes \"5\"\n", " r_dlightSpecColor \"-0.25\"\n"}) {
    EXPECT_THAT(out, HasSubstr(line));
  }
  for (const char *absent : {" r_device ", " r_dither ", " r_presentBits ", " r_ext_alpha_to_coverage ",
                             "VK_VENDOR"}) {
    EXPECT_THAT(out, Not(HasSubstr(absent)));
  }
}

}  // namespace
}  // namespace gltest
