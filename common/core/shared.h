// Shared helpers used by every subsystem: bounded strings and formatting, paths,
// colour codes, the text parser, wildcards, sorting, info strings, vector math,
// digests and checksums.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/base.h"
