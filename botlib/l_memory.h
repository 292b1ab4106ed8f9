// The bot library's memory: freeable blocks from the engine's zone and blocks from
// its hunk, both handed out through the import table. A header in front of every
// block says where it came from, so one free serves both kinds.
#pragma once

#include <cstdint>

void *BotMemoryAlloc(uint32_t size);
void *BotMemoryAllocCleared(uint32_t size);
void *BotHunkAlloc(uint32_t size);
void *BotHunkAllocCleared(uint32_t size);
// Returns a freeable block to the zone; hunk blocks live until the engine clears its
// hunk, so freeing one does nothing.
void BotMemoryFree(void *block);
// Kept for the area system's "showmemoryusage" and "memorydump" settings; they print
// nothing.
void BotMemoryReportUsage(void);
void BotMemoryDump(void);
