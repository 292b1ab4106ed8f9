// Program entry point of the three programs on Linux.
#include <cstdio>

#include "common/core/sys.h"

int main(int argc, char **argv) {
  static char commandLine[MAX_SYS_CMDLINE];
  if (!Sys_JoinCommandLine(argc, argv, commandLine, sizeof(commandLine))) {
    std::fprintf(stderr, "dravik: the command line is longer than %d characters; the rest is ignored\n",
                 MAX_SYS_CMDLINE - 1);
  }
  std::fprintf(stderr, "dravik: the start-up is not built yet\n");
  return 1;
}
