// How the bots read what players say: the game module hands them "NAME: TEXT" lines.
// The first template that fits gives the type; variable 0 is the speaker.
// Context bits and message types of the match templates ("match.c"), as the sample
// game module passes and reads them.
#define CONTEXT_NORMAL   1  // what players say to everyone
#define CONTEXT_REPLY    2  // what a bot replies with

#define MSG_HELLO        1  // NAME: hello ...  (variable 0 the speaker, 1 the rest)
#define MSG_WHERE        2  // NAME: where ...  (variable 0 the speaker, 1 the rest)
#define MSG_SAY          3  // NAME: TEXT       (variable 0 the speaker, 1 the text)

CONTEXT_NORMAL
{
  0, ": ", "hello" | "hi" | "hey", 1 = (MSG_HELLO, 0);
  0, ": ", "where", 1 = (MSG_WHERE, 0);
  0, ": ", 1 = (MSG_SAY, 0);
}
