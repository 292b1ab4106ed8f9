// The library log: one optional text file in the home directory that the modules write
// diagnostics into. It opens only while the library variable "log" is set.
#pragma once

#include "common/core/shared.h"

void Log_Open(const char *filename);
void Log_Shutdown(void);
// Formats straight into the file and flushes it, so the log is whole whenever the
// program stops; nothing happens while no log is open.
void Log_Write(const char *fmt, ...) DV_PRINTF(1, 2);
