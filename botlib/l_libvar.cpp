/*
 * Keeps the library variables in one singly linked list, each entry owning copies of its name and
 * text beside the number parsed from that text. Lookups walk the list ignoring letter case; a
 * missing name either reads as empty or is added with a default. Text and number are stored
 * together, so they stay in step.
 */
#include "botlib/l_libvar.h"

#include <cstring>

#include "botlib/l_memory.h"
#include "common/core/shared.h"

static libVar_t *libvarlist;

float LibVarParseValue(const char *text) {
  float value = 0;
  float divisor = 10;
  bool fraction = false;
  for (; *text; text++) {
    const char c = *text;
    if (c == '.') {
      if (fraction) {
        return 0;
      }
      fraction = true;
      continue;
    }
    if (c < '0' || c > '9') {
      return 0;
    }
    if (!fraction) {
      value = (float)((double)value * 10.0 + (double)(c - '0'));
    } else {
      value += (float)(c - '0') / divisor;
      // Each further digit counts a tenth of the one before: "1.25" builds up as 1, then 2/10,
      // then 5/100.
      divisor *= 10;
    }
  }
  return value;
}

static libVar_t *LibVarFind(const char *name) {
  for (libVar_t *v = libvarlist; v; v = v->next) {
    if (!Y_stricmp(v->name, name)) {
      return v;
    }
  }
  return nullptr;
}

static char *LibVarCopyText(const char *text) {
  const size_t n = strlen(text) + 1;
  char *copy = (char *)BotMemoryAlloc((uint32_t)n);
  if (copy) {
    memcpy(copy, text, n);
  }
  return copy;
}

// The zone never gives none (it ends the program first), so the texts exist.
static void LibVarStore(libVar_t *v, const char *text) {
  v->string = LibVarCopyText(text);
  v->value = LibVarParseValue(text);
}

static libVar_t *LibVarAlloc(const char *name) {
  libVar_t *v = (libVar_t *)BotMemoryAllocCleared(sizeof(libVar_t));
  if (!v) {
    return nullptr;
  }
  v->name = LibVarCopyText(name);
  // New entries go to the front, so the list runs from newest to oldest. Callers look the name up
  // first, which keeps names unique.
  v->next = libvarlist;
  libvarlist = v;
  return v;
}

static libVar_t *LibVarCreate(const char *name, const char *defaultText) {
  libVar_t *v = LibVarAlloc(name);
  if (v) {
    LibVarStore(v, defaultText);
  }
  return v;
}

const char *LibVarGetString(const char *name) {
  const libVar_t *v = LibVarFind(name);
  return v && v->string ? v->string : "";
}

float LibVarGetValue(const char *name) {
  const libVar_t *v = LibVarFind(name);
  return v ? v->value : 0;
}

libVar_t *LibVarGetOrCreate(const char *name, const char *defaultText) {
  libVar_t *v = LibVarFind(name);
  return v ? v : LibVarCreate(name, defaultText);
}

const char *LibVarGetOrCreateString(const char *name, const char *defaultText) {
  const libVar_t *v = LibVarGetOrCreate(name, defaultText);
  return v && v->string ? v->string : "";
}

float LibVarGetOrCreateValue(const char *name, const char *defaultText) {
  const libVar_t *v = LibVarGetOrCreate(name, defaultText);
  return v ? v->value : 0;
}

void LibVarSet(const char *name, const char *text) {
  libVar_t *v = LibVarFind(name);
  if (v) {
    // Freeing the old text ends the life of any pointer got earlier from LibVarGetString for this
    // name.
    BotMemoryFree(v->string);
    v->string = nullptr;
  } else {
    v = LibVarAlloc(name);
    if (!v) {
      return;
    }
  }
  LibVarStore(v, text);
}

void LibVarFreeAll(void) {
  while (libvarlist) {
    libVar_t *v = libvarlist;
    // The head moves on before the entry is freed, as its next pointer is gone afterwards; the
    // list ends empty and can be filled again.
    libvarlist = v->next;
    BotMemoryFree(v->name);
    BotMemoryFree(v->string);
    BotMemoryFree(v);
  }
}
