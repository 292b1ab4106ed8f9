// Words the bots take as the same, by context: matching reads the main (first) word,
// and the bots' own messages vary among them by weight.
#include "match.h"

CONTEXT_NORMAL
{
  [("hello", 1), ("hi", 1), ("hey", 0.5)]
  [("level", 1), ("map", 1)]
  [("health", 1), ("hp", 0.2)]
}

CONTEXT_REPLY
{
  [("yes", 1), ("yeah", 1), ("sure", 0.5)]
}
