// How the bots read what players say: the game module hands them "NAME: TEXT" lines.
// The first template that fits gives the type; variable 0 is the speaker.
#include "match.h"

CONTEXT_NORMAL
{
  0, ": ", "hello" | "hi" | "hey", 1 = (MSG_HELLO, 0);
  0, ": ", "where", 1 = (MSG_WHERE, 0);
  0, ": ", 1 = (MSG_SAY, 0);
}
