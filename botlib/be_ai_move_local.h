// What the movement files share and nothing else sees: the records of the movement
// library variables, whose current values the routines read where they use them.
#pragma once

#include "botlib/l_libvar.h"

typedef struct {
  libVar_t *sv_step;
  libVar_t *sv_maxbarrier;
  libVar_t *sv_gravity;
  libVar_t *weapindex_rocketlauncher;
  libVar_t *weapindex_hvx10k;
  libVar_t *weapindex_grapple;
  libVar_t *entitytypemissile;
  libVar_t *offhandgrapple;
  libVar_t *cmd_grappleon;
  libVar_t *cmd_grappleoff;
} botMoveVars_t;

extern botMoveVars_t movevars;
