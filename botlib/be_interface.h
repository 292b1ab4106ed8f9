// What every part of the bot library shares: its own copy of the engine's import
// table, through which it reaches the engine and nothing else.
#pragma once

#include "api/botlib_abi.h"

extern botImportTable_t botimport;
