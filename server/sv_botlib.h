// The bot library as the server binds it; the tables themselves are in api/botlib_abi.h.
#pragma once

#include "api/botlib_abi.h"
#include "common/files/files.h"



// The bound export table (null when the library refused): the client's module script
// calls reach the library's sources through it.
botExportTable_t *SV_BotExportTable(void);

// Test seam: binds the table a test records calls with (null unbinds).
void SV_BotSetExportTable(botExportTable_t *table);
const botImportTable_t *SV_BotImportTable(void);
