// Arbitrary messages against fixed chat tables: the first line is the message matched
// with BotFindMatch and answered with BotReplyChat, the next lines are the variables
// handed to the reply and to initial chats, whose expansion must stay in its buffer.
#include <cstring>

#include "botlib/be_ai_chat.h"
#include "botlib/l_libvar.h"
#include "common/core/shared.h"
#include "fuzz/botlib_fuzz.h"

namespace {

const struct {
  const char *name, *text;
} kFiles[] = {
    {"botfiles/syn.c", "1 { [(\"hello\", 1), (\"hi\", 2), (\"hey\", 0.5)] 2 { [(\"you\", 1), (\"u\", 1)] } }"},
    {"botfiles/rnd.c", "greet = { \"hi \", 0; \"hey\"; more; }\nmore = { \"x\", greet; \"y\"; }\n"},
    {"botfiles/match.c",
     "-1 { 0, \" says \", 1 = (1, 0); \"hi \"|\"hello \", 0 = (2, 0); 0, \" killed \", 1, \".\" "
     "= (3, 1); }"},
    {"botfiles/rchat.c",
     "[\"hi\", name] = 2 { \"hello \", 0, \" \", greet; }\n"
     "[(0, \" says \", 1), !\"bye\"] = 1 { 1, \" to you too, \", 0; 5, 6, 7; }\n"
     "[<\"a\", \"b\">, &\"you\"] = 1.5 { \"me? \", greet; }\n"},
    {"botfiles/chat.c",
     "chat \"a\" { type \"t\" { 0, \" \", 1, \" \", 2, \" \", 3; greet, 4; \"~x~\", 7; } }"},
};

// The fixed files go through the shared reader: an open points it at the file's text.
int FuzzOpen(const char *name, fileHandle_t *f, fsMode_t mode) {
  for (const auto &file : kFiles) {
    if (mode == FS_READ && !strcmp(name, file.name)) {
      botfuzz::State &s = botfuzz::S();
      s.fileName = file.name;
      s.fileData = (const unsigned char *)file.text;
      s.fileSize = strlen(file.text);
      return botfuzz::Open(name, f, mode);
    }
  }
  *f = 0;
  return -1;
}
void NoCommand(int, const char *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  botfuzz::Init();
  botimport.FS_FOpenFile = FuzzOpen;
  botimport.BotClientCommand = NoCommand;
  if (size > 4096) {
    return 0;
  }
  // Lines as texts: the message, then up to eight variables.
  char *text = (char *)malloc(size + 1);
  memcpy(text, data, size);
  text[size] = '\0';
  const char *lines[9] = {};
  int n = 0;
  for (char *p = text; n < 9;) {
    lines[n++] = p;
    char *nl = strchr(p, '\n');
    if (!nl) {
      break;
    }
    *nl = '\0';
    p = nl + 1;
  }
  const char *const *vars = lines + 1;

  LibVarSet("max_messages", "2");
  BotSetupChat();
  const int cs = BotAllocChatState();
  BotSetChatName(cs, "a", 1);
  BotQueueConsoleMessage(cs, 0, lines[0]);
  botMatch_t match;
  if (BotFindMatch(lines[0], &match, 0xffffffffu)) {
    char buf[256];
    for (int v = 0; v < 8; v++) {
      BotMatchVariable(&match, v, buf, sizeof(buf));
      if (strlen(buf) > 255) {
        abort();
      }
    }
  }
  char copy[256];
  Y_strncpyz(copy, lines[0], sizeof(copy));
  BotUnifyWhiteSpace(copy);
  BotReplaceSynonyms(copy, sizeof(copy), -1);
  BotReplyChat(cs, lines[0], -1, -1, vars);
  if (BotChatLength(cs) > 255) {
    abort();
  }
  BotEnterChat(cs, 2, 2);
  if (BotLoadChatFile(cs, "chat.c", "a") == 0) {
    for (int i = 0; i < 3; i++) {
      BotInitialChat(cs, "t", -1, vars);
      if (BotChatLength(cs) > 255) {
        abort();
      }
      BotGetChatMessage(cs, copy, sizeof(copy));
    }
  }
  BotShutdownChat();
  LibVarFreeAll();
  free(text);
  botfuzz::EndInput();
  return 0;
}
