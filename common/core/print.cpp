// Printing: every text goes to the in-game console, the system console and, when
// logfile asks for it, to "yconsole.log"; a remote command's output can be
// redirected into a buffer instead.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/core/common.h"
#include "common/core/neighbours.h"
#include "common/core/sys.h"
#include "common/files/files.h"

// The in-game console of the client programs; the dedicated program has none.
extern void Con_Print(const char *text) __attribute__((weak));

namespace {

struct printState_t {
  char *redirectBuffer;
  int redirectSize;
  void (*redirectFlush)(const char *text);
  int redirectFlushing;
  fileHandle_t logFile;
  int logOpening;
};

printState_t pr;

void Com_FlushRedirect(void) {
  pr.redirectFlushing = 1;
  pr.redirectFlush(pr.redirectBuffer);
  pr.redirectFlushing = 0;
}

void Com_OpenLogFile(int logMode) {
  pr.logOpening = 1;
  const time_t now = time(nullptr);
  struct tm local;
  char stamp[64];
  stamp[0] = '\0';
  if (localtime_r(&now, &local) && !asctime_r(&local, stamp)) {
    stamp[0] = '\0';
  }
  const int mode = logMode - 1;
  if (mode & 2) {
    pr.logFile = FS_FOpenFileAppend("yconsole.log");
  } else {
    pr.logFile = FS_FOpenFileWrite("yconsole.log");
  }
  if (pr.logFile) {
    // "game_restart" closes the file system's handles; the log is not among them
    FS_KeepOpenAcrossRestarts(pr.logFile);
    Com_Printf("logfile opened on %s\n", stamp);
    if (mode & 1) {
      FS_SetUnbuffered(pr.logFile);
    }
  } else {
    Com_Printf("Opening yconsole.log failed!\n");
    Cvar_SetEx("logfile", "0", true);
  }
  pr.logOpening = 0;
}

void Com_PrintText(const char *msg, int len) {
  if (pr.redirectBuffer && !pr.redirectFlushing) {
    if ((int)strlen(pr.redirectBuffer) + len >= pr.redirectSize) {
      Com_FlushRedirect();
      pr.redirectBuffer[0] = '\0';
    }
    Y_strcat(pr.redirectBuffer, pr.redirectSize, msg);
    return;
  }

  const cvar_t *dedicated = Cvar_FindVar("dedicated");
  if ((!dedicated || !dedicated->integer) && Con_Print) {
    Con_Print(msg);
  }
  Sys_Print(msg);

  const cvar_t *logfile = Cvar_FindVar("logfile");
  if (logfile && logfile->integer) {
    if (!pr.logFile && FS_HasSearchPaths() && !pr.logOpening) {
      Com_OpenLogFile(logfile->integer);
    }
    if (pr.logFile && FS_HasSearchPaths()) {
      FS_Write(msg, len, pr.logFile);
    }
  }
}

}  // namespace

void Com_Printf(const char *fmt, ...) {
  char msg[MAXPRINTMSG];
  va_list args;
  va_start(args, fmt);
  int len = Y_vsnprintf(msg, sizeof(msg), fmt, args);
  va_end(args);
  // the formatter reports the untruncated length on some paths: keep to what is there
  if (len < 0 || len >= (int)sizeof(msg)) {
    len = (int)strlen(msg);
  }
  Com_PrintText(msg, len);
}

void Com_DPrintf(const char *fmt, ...) {
  const cvar_t *developer = Cvar_FindVar("developer");
  if (!developer || !developer->integer) {
    return;
  }
  char msg[MAXPRINTMSG];
  va_list args;
  va_start(args, fmt);
  Y_vsnprintf(msg, sizeof(msg), fmt, args);
  va_end(args);
  Com_Printf("^5%s", msg);
}

void Com_BeginRedirect(char *buffer, int buffersize, void (*flush)(const char *)) {
  if (!buffer || buffersize <= 0 || !flush) {
    return;
  }
  pr.redirectBuffer = buffer;
  pr.redirectSize = buffersize;
  pr.redirectFlush = flush;
  buffer[0] = '\0';
}

void Com_EndRedirect(void) {
  if (pr.redirectFlush && pr.redirectBuffer) {
    Com_FlushRedirect();
  }
  pr.redirectBuffer = nullptr;
  pr.redirectSize = 0;
  pr.redirectFlush = nullptr;
}

void Com_CloseLogFile(void) {
  if (pr.logFile) {
    // without a file system (a fatal error inside a restart) the exit closes the stream
    if (FS_Initialized()) {
      FS_FCloseFile(pr.logFile);
    }
    pr.logFile = 0;
  }
}
