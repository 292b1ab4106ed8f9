// Arbitrary bytes arriving on standard input, read back as console lines: every line
// handed out is whole, short enough for a command line and free of line breaks.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/core/sys.h"
#include "fuzz/support/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    Fuzz_QuietPlatform();
    ready = true;
  }
  if (size > 32768) {
    return 0;  // stays within one pipe's buffer, so the writes never block
  }
  int fds[2];
  if (pipe(fds) != 0) {
    return 0;
  }
  int saved = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  // The first byte splits the input into two writes, so reads see both a partial
  // line and its continuation.
  size_t first = size ? data[0] % (size + 1) : 0;
  if (first && write(fds[1], data, first) != (ssize_t)first) abort();
  for (int round = 0; round < 2; round++) {
    const char *line;
    while ((line = Sys_ConsoleInput()) != nullptr) {
      size_t len = strlen(line);
      if (len >= MAX_SYS_CMDLINE || memchr(line, '\n', len)) abort();
    }
    if (round == 0 && size > first &&
        write(fds[1], data + first, size - first) != (ssize_t)(size - first)) {
      abort();
    }
  }
  close(fds[1]);
  while (Sys_ConsoleInput() != nullptr) {
  }
  dup2(saved, 0);
  close(saved);
  return 0;
}
