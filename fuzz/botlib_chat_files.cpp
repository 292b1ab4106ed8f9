// Arbitrary text as every chat file at once: the synonym, random string, match template
// and reply chat loaders of the chat set-up and the chat file reader all read it, then
// whatever loaded is used once. Every block must come back at shutdown.
#include <cstring>

#include "botlib/be_ai_chat.h"
#include "botlib/l_libvar.h"
#include "fuzz/botlib_fuzz.h"

static void NoCommand(int, const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  botfuzz::Init();
  botimport.BotClientCommand = NoCommand;
  if (size > (1 << 16)) {
    return 0;
  }
  botfuzz::State &s = botfuzz::S();
  s.fileName = "botfiles/fuzz.c";
  s.fileData = data;
  s.fileSize = size;
  static const char *const files[] = {"synfile", "rndfile", "matchfile", "rchatfile"};
  for (const char *var : files) {
    LibVarSet(var, "fuzz.c");
  }
  LibVarSet("max_messages", "4");
  BotSetupChat();
  const int cs = BotAllocChatState();
  BotSetChatName(cs, "a", 0);
  const char *const vars[8] = {"one", "two"};
  botMatch_t match;
  BotFindMatch("a says hello", &match, 0xffffffffu);
  if (BotReplyChat(cs, "a says hello", -1, -1, vars) && BotChatLength(cs) > 255) {
    abort();
  }
  if (BotLoadChatFile(cs, "fuzz.c", "a") == 0) {
    static const char *const types[] = {"a", "hello", "death"};
    for (const char *type : types) {
      BotNumInitialChats(cs, type);
      BotInitialChat(cs, type, -1, vars);
      if (BotChatLength(cs) > 255) {
        abort();
      }
      BotEnterChat(cs, 0, 2);
    }
  }
  BotShutdownChat();
  LibVarFreeAll();
  botfuzz::EndInput();
  return 0;
}
