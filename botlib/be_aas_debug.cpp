#include "botlib/be_aas_debug.h"

#include "botlib/be_interface.h"

#define MAX_DEBUGLINES 1024

// Lives as long as the program: the handles stay whatever the server gave.
typedef struct {
  int lines[MAX_DEBUGLINES];
  int visible[MAX_DEBUGLINES];
  int numLines;
} aasDebugLines_t;

static aasDebugLines_t debuglines;

// The server answers 0 when its list is full; that number addresses a slot it never
// hands out, so nothing is shown through it.
void AAS_DebugLine(const vec3_t start, const vec3_t end, int color) {
  for (int i = 0; i < MAX_DEBUGLINES; i++) {
    if (!debuglines.lines[i]) {
      debuglines.lines[i] = botimport.DebugLineCreate();
      debuglines.visible[i] = 0;
      debuglines.numLines++;
    }
    if (debuglines.visible[i]) {
      continue;
    }
    if (debuglines.lines[i]) {
      botimport.DebugLineShow(debuglines.lines[i], start, end, color);
      debuglines.visible[i] = 1;
    }
    return;
  }
}

void AAS_PermanentLine(const vec3_t start, const vec3_t end, int color) {
  const int line = botimport.DebugLineCreate();
  if (line) {
    botimport.DebugLineShow(line, start, end, color);
  }
}
