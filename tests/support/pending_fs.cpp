// Stand-ins for the event journal's state that the file system reads, until the
// common runtime defines it; the real definitions replace these weak ones.
#include "common/core/common.h"

__attribute__((weak)) fileHandle_t com_journalDataFile;
__attribute__((weak)) cvar_t *com_journal;
