// Words the bots take as the same, by context: matching reads the main (first) word,
// and the bots' own messages vary among them by weight.
// Context bits and message types of the match templates ("match.c"), as the sample
// game module passes and reads them.
#define CONTEXT_NORMAL   1  // what players say to everyone
#define CONTEXT_REPLY    2  // what a bot replies with

#define MSG_HELLO        1  // NAME: hello ...  (variable 0 the speaker, 1 the rest)
#define MSG_WHERE        2  // NAME: where ...  (variable 0 the speaker, 1 the rest)
#define MSG_SAY          3  // NAME: TEXT       (variable 0 the speaker, 1 the text)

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
