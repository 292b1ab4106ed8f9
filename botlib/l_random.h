// The library's one source of random numbers, so tests can script it.
#pragma once

// A number from 0 to 1, both ends included: the next 15-bit draw divided by 32767.
float BotRandom(void);
// The draws come from the engine's 15-bit generator unless a test hands in its own
// (null restores the engine's).
void BotSetRandomSource(int (*next15)(void));
