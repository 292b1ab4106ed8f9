// The event journal: "journal" 1 records every real event into "journal.dat" (and the
// file reader records configuration reads into "journaldata.dat"); 2 replays both, so
// a run repeats with the same frame times, input and configuration.
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/files/files.h"

cvar_t *com_journal;
fileHandle_t com_journalFile;
fileHandle_t com_journalDataFile;

namespace {

// One "journal.dat" record head, little-endian on disk.
constexpr int JOURNAL_RECORD = 32;
// Console lines are the only events that carry data; nothing the platform queues is
// longer than a command line.
constexpr int JOURNAL_MAX_DATA = MAX_STRING_CHARS;

void Com_PutLE32(byte *p, int32_t v) {
  const uint32_t u = (uint32_t)v;
  p[0] = (byte)u;
  p[1] = (byte)(u >> 8);
  p[2] = (byte)(u >> 16);
  p[3] = (byte)(u >> 24);
}

int32_t Com_GetLE32(const byte *p) {
  return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                   ((uint32_t)p[3] << 24));
}

}  // namespace

void Com_InitJournaling(void) {
  if (!com_journal || !com_journal->integer) {
    return;
  }
  if (com_journal->integer == 1) {
    Com_Printf("Journaling events\n");
    com_journalFile = FS_FOpenFileWrite("journal.dat");
    com_journalDataFile = FS_FOpenFileWrite("journaldata.dat");
  } else if (com_journal->integer == 2) {
    Com_Printf("Replaying journaled events\n");
    FS_FOpenFileRead("journal.dat", &com_journalFile, true);
    FS_FOpenFileRead("journaldata.dat", &com_journalDataFile, true);
  }
  if (!com_journalFile || !com_journalDataFile) {
    Cvar_SetEx("journal", "0", true);
    if (com_journalFile) {
      FS_FCloseFile(com_journalFile);
    }
    if (com_journalDataFile) {
      FS_FCloseFile(com_journalDataFile);
    }
    com_journalFile = 0;
    com_journalDataFile = 0;
    Com_Printf("Couldn't open journal files\n");
    return;
  }
  // "game_restart" closes the file system's handles; the journal goes on through it
  FS_KeepOpenAcrossRestarts(com_journalFile);
  FS_KeepOpenAcrossRestarts(com_journalDataFile);
}

void Com_CloseJournal(void) {
  // without a file system (a fatal error inside a restart) the exit closes the streams
  if (FS_Initialized()) {
    FS_FCloseFile(com_journalFile);
    FS_FCloseFile(com_journalDataFile);
  }
  com_journalFile = 0;
  com_journalDataFile = 0;
}

sysEvent_t Com_GetRealEvent(void) {
  sysEvent_t ev;
  if (com_journal && com_journal->integer == 2 && com_journalFile) {
    Sys_PumpEvents();
    byte head[JOURNAL_RECORD];
    if (FS_Read(head, JOURNAL_RECORD, com_journalFile) != JOURNAL_RECORD) {
      Com_Error(ERR_FATAL, "Error reading from journal file");
    }
    memset(&ev, 0, sizeof(ev));
    ev.evTime = Com_GetLE32(head + 0);
    ev.evType = Com_GetLE32(head + 4);
    ev.evValue = Com_GetLE32(head + 8);
    ev.evValue2 = Com_GetLE32(head + 12);
    ev.evPtrLength = Com_GetLE32(head + 16);
    // the file is outside input: a type or a length no writer produces ends the replay
    if (ev.evType < SE_NONE || ev.evType > SE_CONSOLE) {
      Com_Error(ERR_FATAL, "Journal record has bad event type %i", ev.evType);
    }
    if (ev.evPtrLength < 0 || ev.evPtrLength > JOURNAL_MAX_DATA) {
      Com_Error(ERR_FATAL, "Journal record has bad data length %i", ev.evPtrLength);
    }
    if (ev.evPtrLength) {
      // one byte more than stored, so console text is always terminated
      char *data = (char *)Z_TagMalloc(ev.evPtrLength + 1, TAG_GENERAL);
      memset(data, 0, (size_t)ev.evPtrLength + 1);
      if (FS_Read(data, ev.evPtrLength, com_journalFile) != ev.evPtrLength) {
        Z_Free(data);
        Com_Error(ERR_FATAL, "Error reading from journal file");
      }
      ev.evPtr = data;
      if (ev.evType == SE_CONSOLE) {
        // the event loop terminates at the last byte; keep the whole line
        ev.evPtrLength++;
      }
    }
    return ev;
  }

  ev = Com_GetSystemEvent();
  if (com_journal && com_journal->integer == 1 && com_journalFile) {
    byte head[JOURNAL_RECORD];
    memset(head, 0, sizeof(head));
    Com_PutLE32(head + 0, ev.evTime);
    Com_PutLE32(head + 4, ev.evType);
    Com_PutLE32(head + 8, ev.evValue);
    Com_PutLE32(head + 12, ev.evValue2);
    Com_PutLE32(head + 16, ev.evPtrLength);
    if (FS_Write(head, JOURNAL_RECORD, com_journalFile) != JOURNAL_RECORD) {
      Com_Error(ERR_FATAL, "Error writing to journal file");
    }
    if (ev.evPtrLength > 0 && ev.evPtr) {
      if (FS_Write(ev.evPtr, ev.evPtrLength, com_journalFile) != ev.evPtrLength) {
        Com_Error(ERR_FATAL, "Error writing to journal file");
      }
    }
  }
  return ev;
}
