// The OpenGL back end as the program installs it: a table for the renderer front end.
#pragma once

#include "renderer/backend.h"

const rendererBackEnd_t *RB_OpenGLBackEnd(void);
