// Library variables: named text settings with a number parsed from the text, set by
// the server through the export table and read by every module of the library. Names
// match without regard to letter case.
#pragma once

typedef struct libVar_s {
  char *name;
  char *string;
  float value;
  struct libVar_s *next;
} libVar_t;

// The number a variable's text stands for: digits with at most one point; anything
// else (a sign, a blank, an exponent, a second point) gives 0.
float LibVarParseValue(const char *text);

// Reading creates nothing: a missing variable reads as "" and 0.
const char *LibVarGetString(const char *name);
float LibVarGetValue(const char *name);
// These create the variable with the default text when it is missing.
libVar_t *LibVarGetOrCreate(const char *name, const char *defaultText);
const char *LibVarGetOrCreateString(const char *name, const char *defaultText);
float LibVarGetOrCreateValue(const char *name, const char *defaultText);
void LibVarSet(const char *name, const char *text);
// Called once at library shutdown.
void LibVarFreeAll(void);
