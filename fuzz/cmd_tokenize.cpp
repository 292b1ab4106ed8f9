// Feeds arbitrary bytes to the tokenizer, the argument accessors and the command
// buffer's line splitter (with harmless commands only).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/core/common.h"
#include "fuzz/support/harness.h"

namespace {

void Fuzz_Sink_f(void) {
  // touch every accessor the way a command would
  for (int i = -1; i <= Cmd_Argc(); i++) {
    (void)strlen(Cmd_Argv(i));
    (void)strlen(Cmd_ArgsFrom(i));
    (void)strlen(Cmd_RawArgsFrom(i));
  }
}

bool Init() {
  Fuzz_QuietPlatform();
  Harness_InitCore(nullptr, nullptr);
  Cmd_RemoveCommand("exec");
  Cmd_RemoveCommand("execq");
  Cmd_AddCommand("s", Fuzz_Sink_f);
  Cvar_Set("dedicated", "1");  // unknown commands are ignored quietly
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = Init();
  (void)ready;
  static char text[BIG_INFO_STRING * 2];
  size_t n = size < sizeof(text) - 1 ? size : sizeof(text) - 1;
  memcpy(text, data, n);
  text[n] = 0;

  Cmd_TokenizeString(text);
  Fuzz_Sink_f();
  char buf[64];
  Cmd_ArgvBuffer(1, buf, sizeof(buf));
  Cmd_ArgsBuffer(buf, sizeof(buf));
  Cmd_BlankArgChars("\";\n");
  Cmd_TokenizeStringIgnoreQuotes(text);
  Fuzz_Sink_f();

  // the splitter, with "s" (and the buffer's own commands) doing the work
  Cbuf_Init();
  Cbuf_AddText("s ");
  Cbuf_AddText(text);
  Cbuf_AddText("\n");
  for (int i = 0; i < 8; i++) {
    Cbuf_Execute();
  }
  Cbuf_Init();
  return 0;
}
