/*
 * Registers the engine the client tests run in and gives them helpers to drive it and read back
 * what it did. Console runs a command and hands back its prints, which the text helpers then
 * filter, count or check for order. ScreenRows turns a renderer call log back into readable text.
 * The restart helpers act on the engine's shared globals, so their effects last beyond the calling
 * test.
 */
#include "tests/client/client_env.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "common/core/common.h"
#include "renderer/renderer_standin.h"
#include "tests/support/child.h"

namespace {

// Runs during static initialization, so the environment is registered before main can start the
// tests. GoogleTest owns the object from then on; it must not be deleted here.
const auto *const g_env =
    ::testing::AddGlobalTestEnvironment(new dvtest::ClientEnvironment(dvtest::ClientOptions{}));

}  // namespace

namespace cltest {

std::string Console(const std::string &line) {
  dvtest::PrintCapture capture;
  Cmd_ExecuteString(line.c_str());
  return capture.text();
}

std::string LinesStartingWith(const std::string &text, const std::string &prefix) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline ends at its final character: "ab" gives end 1, a substring of
    // 2, then pos 2, which stops the loop.
    if (end == std::string::npos) end = text.size() - 1;
    const std::string line = text.substr(pos, end - pos + 1);
    if (line.compare(0, prefix.size(), prefix) == 0) out += line;
    pos = end + 1;
  }
  return out;
}

void ExpectInOrder(const std::string &text, std::initializer_list<const char *> lines) {
  size_t pos = 0;
  for (const char *line : lines) {
    const size_t found = text.find(line, pos);
    // A failed ASSERT returns only from this helper; the calling test carries on.
    ASSERT_NE(found, std::string::npos) << line << "\nin:\n" << text;
    pos = found;
  }
}

// Matches don't overlap: "aa" occurs once in "aaa".
int Count(const std::string &text, const std::string &needle) {
  int n = 0;
  for (size_t pos = text.find(needle); pos != std::string::npos;
       pos = text.find(needle, pos + needle.size())) {
    n++;
  }
  return n;
}

std::vector<std::string> ScreenRows(const std::string &log, float charHeight) {
  std::map<float, std::map<int, char>> rows;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    float x, y, w, h, s1, t1, s2, t2;
    int shader;
    if (std::sscanf(line.c_str(), "DrawStretchPic %f %f %f %f %f %f %f %f %d", &x, &y, &w, &h,
                    &s1, &t1, &s2, &t2, &shader) != 9 ||
        shader != cls.charSetShader || h != charHeight) {
      continue;
    }
    // the cell names the character: row c >> 4, column c & 15, each 1/16 of the texture
    const int c = (int)std::lround(t1 * 16) * 16 + (int)std::lround(s1 * 16);
    // The maps sort rows by y and cells by column, and a later draw at the same place replaces the
    // earlier one. For 'A' (65), t1 0.25 and s1 0.0625 give 4 * 16 + 1.
    rows[y][(int)std::lround(x / w)] = (char)c;
  }
  std::vector<std::string> out;
  for (const auto &row : rows) {
    std::string text;
    for (const auto &cell : row.second) {
      if (cell.first < 0) continue;  // left of the window
      // Pads skipped columns, so a row whose first cell is column 1 starts with one blank.
      if ((int)text.size() < cell.first) text.resize((size_t)cell.first, ' ');
      text.push_back(cell.second);
    }
    out.push_back(text);
  }
  return out;
}

std::string TakeCommands() {
  const char *text = nullptr;
  const int len = Cbuf_PendingText(&text);
  std::string out(text, (size_t)len);
  // Empties the buffer only after its text has been copied into out.
  Cbuf_Init();
  return out;
}

void RestartRenderer(int width, int height) {
  // Must precede the restart, since the size is reported by the next renderer start.
  RE_NullSetTestConfig(width, height, 2048, 0);
  cls.lastVidRestart = 0;
  Console("vid_restart keep_window");
}

std::vector<std::string> ProgramArgs(const dvtest::TempDir &home, int port,
                                     const std::string &extra) {
  std::vector<std::string> args = {"+set", "fs_homepath", home.str(), "+set", "net_enabled",
                                   "1", "+set", "net_ip", "127.0.0.1", "+set", "net_port",
                                   std::to_string(port), "+set", "sv_pure", "0", "+set",
                                   "vm_cgame", "0", "+set", "vm_ui", "0", "+set",
                                   "ui_printFrames", "1", "+set", "cg_printFrames", "1"};
  size_t start = 0;
  while (start < extra.size()) {
    size_t end = extra.find(' ', start);
    if (end == std::string::npos) end = extra.size();
    // Runs of blanks yield no empty arguments.
    if (end > start) args.push_back(extra.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string Shell(const std::string &command) { return dvtest::CommandOutput(command + " 2>/dev/null"); }

void RestartClientAfterFatal() {
  Com_ResetErrorState();
  CL_SetRendererEntry(nullptr);
  dvtest::PrintCapture quiet;
  // a fatal error met while handling another ends the program without the shutdown
  if (Cvar_VariableIntegerValue("cl_running")) CL_Shutdown("test restart", false);
  CL_Init();
  CL_StartSubsystemsIfRunning();
}

}  // namespace cltest
