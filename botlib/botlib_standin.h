// The bot library's export table, and a stand-in library until the real one lands:
// every slot answers as the library does before it is set up (no areas, no states,
// nothing loaded; the library entries that check setup report it missing).
#pragma once

#include "api/botlib_abi.h"
