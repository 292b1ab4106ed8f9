// The edit line of the terminal console: typed keys edit a field with history and
// tab completion; text printed meanwhile appears above the line without breaking it.
#pragma once

// Takes the terminal over (raw keys on a copy of standard input; standard input
// itself is pointed at /dev/null so that the plain line reader stays quiet). The
// terminal is given back at exit.
void Tty_Init(void);
// Reads the keys that are waiting; a finished line is queued as console input.
void Tty_Poll(void);
bool Tty_Active(void);
// Gives the terminal its settings back at once; safe in a signal handler and on the
// paths that end the program without running the exit handlers.
void Tty_RestoreNow(void);
// True when keys are waiting on the terminal (the endless wait wakes for them).
bool Tty_InputWaiting(void);
