// Arbitrary text through the precompiler: its first line as a global define, the rest
// as a source with every directive and macro it holds, read to the end (and on after a
// failed read, as a reader may), then once more through a game module's source handle.
#include <cstring>

#include "botlib/l_precomp.h"
#include "fuzz/botlib_fuzz.h"

namespace {

// Reads tokens, going on after failed reads a few times; the count bounds the output
// of macros that legitimately grow it.
void ReadAll(pcSource_t *source) {
  scriptToken_t token;
  int tokens = 0;
  for (int failures = 0; failures < 4 && tokens < 5000; failures++) {
    while (tokens < 5000 && PC_ReadToken(source, &token)) {
      if (strnlen(token.text, MAX_TOKEN) >= MAX_TOKEN) {
        abort();
      }
      tokens++;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  botfuzz::Init();
  // Macros may multiply their arguments, as they do in C: a finite text can still ask
  // for more tokens than memory holds, so inputs stay small.
  if (size > 1024) {
    return 0;
  }
  const uint8_t *eol = (const uint8_t *)memchr(data, '\n', size);
  const size_t first = eol ? (size_t)(eol - data) : 0;
  // the file is there first: the define's parameter list may already include it
  botfuzz::State &s = botfuzz::S();
  s.fileData = data + (eol ? first + 1 : 0);
  s.fileSize = size - (eol ? first + 1 : 0);
  s.fileName = "botfiles/fuzz.c";
  PC_SetBaseFolder("botfiles");
  char *define = (char *)malloc(first + 1);
  memcpy(define, data, first);
  define[first] = '\0';
  if (first) {
    PC_AddGlobalDefine(define);
  }
  free(define);

  pcSource_t *source = PC_LoadSourceFile("fuzz.c");
  if (!source) {
    abort();
  }
  ReadAll(source);
  PC_FreeSource(source);

  s.fileName = "fuzz.c";
  const int handle = PC_LoadSourceHandle("fuzz.c");
  if (handle != 1) {
    abort();
  }
  pcToken_t token;
  char name[MAX_YPATH];
  int32_t line;
  for (int n = 0; n < 5000 && PC_ReadTokenHandle(handle, &token); n++) {
    PC_SourceFileAndLine(handle, name, &line);
  }
  if (PC_FreeSourceHandle(handle) != 1) {
    abort();
  }
  PC_RemoveAllGlobalDefines();
  botfuzz::EndInput();
  return 0;
}
