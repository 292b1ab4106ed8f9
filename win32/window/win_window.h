// The client programs' window layer on Windows, as far as the entry point needs it.
#pragma once

void IN_Frame(void);
