/*
 * Keeps one optional log file for the whole library in a single static record, whose stream
 * pointer tells whether it is open. Log_Open acts only when the "log" variable is non-zero, so
 * that must be set beforehand. Until an open succeeds, and again after Log_Shutdown, Log_Write
 * drops its text without a message.
 */
#include "botlib/l_log.h"

#include <cstdarg>
#include <cstdio>

#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/files/files.h"

typedef struct {
  FILE *fp;
  char filename[1024];
} logfile_t;

static logfile_t logfile;

void Log_Open(const char *filename) {
  if (!LibVarGetOrCreateValue("log", "0")) {
    return;
  }
  if (!filename || !*filename) {
    botimport.Print(PRT_MESSAGE, "openlog <filename>\n");
    return;
  }
  if (logfile.fp) {
    botimport.Print(PRT_ERROR, "log file %s is already opened\n", logfile.filename);
    return;
  }
  // An over-long path comes back empty, which no open accepts.
  logfile.fp = Sys_FOpen(FS_BuildOSPath(Cvar_VariableString("fs_homepath"), "", filename), "wb");
  if (!logfile.fp) {
    botimport.Print(PRT_ERROR, "can't open the log file %s\n", filename);
    return;
  }
  // Recorded after the open succeeds and kept past closing, so the later messages can name the
  // file.
  Y_strncpyz(logfile.filename, filename, sizeof(logfile.filename));
  botimport.Print(PRT_MESSAGE, "Opened log %s\n", logfile.filename);
}

void Log_Shutdown(void) {
  if (!logfile.fp) {
    return;
  }
  // A stream that failed to close is gone all the same: the log counts as closed.
  const int failed = fclose(logfile.fp);
  logfile.fp = nullptr;
  if (failed) {
    botimport.Print(PRT_ERROR, "can't close log file %s\n", logfile.filename);
    return;
  }
  botimport.Print(PRT_MESSAGE, "Closed log %s\n", logfile.filename);
}

void Log_Write(const char *fmt, ...) {
  if (!logfile.fp) {
    return;
  }
  va_list ap;
  va_start(ap, fmt);
  vfprintf(logfile.fp, fmt, ap);
  va_end(ap);
  // Flushing after each write hands the text to the system at once, so it survives if the program
  // then ends abruptly.
  fflush(logfile.fp);
}
