/*
 * Masks draws to 15 bits, so even a replaced generator yields 0 to 1.
 */
#include "botlib/l_random.h"

#include "common/core/shared.h"

static int (*randomSource)(void) = Com_Rand15;

float BotRandom(void) { return (float)(randomSource() & 0x7fff) / 32767.0f; }

void BotSetRandomSource(int (*next15)(void)) { randomSource = next15 ? next15 : Com_Rand15; }
