// What every part of the bot library shares: its own copy of the engine's import
// table, through which it reaches the engine and nothing else, the library-wide
// limits read at setup, and the library entries of the export table.
#pragma once

#include "api/botlib_abi.h"

extern botImportTable_t botimport;

typedef struct {
  int32_t setup;  // 1 after a setup in which every module succeeded
  int32_t maxentities;
  int32_t maxclients;
} botlibGlobals_t;

extern botlibGlobals_t botlibglobals;
// The integer part of "bot_developer" at setup: switches on developer output.
extern int32_t botDeveloper;

int BotLibSetup(void);
int BotLibShutdown(void);
int BotLibVarSet(const char *name, const char *value);
int BotLibVarGet(const char *name, char *value, int size);
int BotLoadMap(const char *mapname);
int BotStartFrame(float time);
int BotUpdateEntity(int ent, const botEntityState_t *state);

// A library variable's number as an integer, held to the 32-bit range.
int32_t BotLibIntegerPart(float value);

// Milliseconds from the engine's clock: the library's monotonic clock.
int BotLibClock(void);

// Copies a text into a buffer whose size a game module gave; a size below 1 (or no
// buffer) writes nothing.
void BotCopyText(char *dest, const char *src, int size);
