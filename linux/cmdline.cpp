// Joins the program's arguments into the single command line the start-up code
// splits at '+' outside quotes.
#include <cstring>

#include "common/core/sys.h"

// An argument that holds a blank, a '+' or a '"' would be split or merged wrongly
// by the start-up splitter, so it travels in double quotes. A leading '+' starts a
// start-up line and stays outside the quotes.
static bool CmdLine_NeedsQuotes(const char *arg) {
  if (!*arg) {
    return true;  // keeps an empty argument as an empty token
  }
  for (const char *p = arg; *p; p++) {
    if (*p == ' ' || *p == '\t' || *p == '+' || *p == '"') {
      return true;
    }
  }
  return false;
}

bool Sys_JoinCommandLine(int argc, char **argv, char *out, int outSize) {
  if (!out || outSize < 1) {
    return false;
  }
  out[0] = '\0';
  int len = 0;
  bool complete = true;
  for (int i = 1; i < argc && argv && argv[i]; i++) {
    const char *arg = argv[i];
    // Build the piece in a scratch buffer first: an argument that does not fit
    // whole is left out with everything after it, never cut in half.
    char piece[MAX_SYS_CMDLINE];
    int n = 0;
    const int cap = (int)sizeof(piece) - 1;
    bool fits = true;
    auto put = [&](char c) {
      if (n >= cap) {
        fits = false;
        return;
      }
      piece[n++] = c;
    };
    if (len > 0) {
      put(' ');
    }
    if (arg[0] == '+') {
      // A start-up line as typed: the splitter sees it as it arrived.
      for (const char *p = arg; *p; p++) {
        put(*p);
      }
    } else if (CmdLine_NeedsQuotes(arg)) {
      put('"');
      // A double quote cannot be represented inside a quoted token; it is dropped.
      for (const char *p = arg; *p; p++) {
        if (*p != '"') {
          put(*p);
        }
      }
      put('"');
    } else {
      for (const char *p = arg; *p; p++) {
        put(*p);
      }
    }
    if (!fits || len + n > outSize - 1) {
      complete = false;
      break;
    }
    std::memcpy(out + len, piece, (size_t)n);
    len += n;
    out[len] = '\0';
  }
  return complete;
}
