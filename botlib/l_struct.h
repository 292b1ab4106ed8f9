// The structure reader: fills a record from a brace-enclosed list of key and value
// entries in a precompiler source, driven by a table naming each key, its place in
// the record and its kind.
#pragma once

#include "botlib/l_precomp.h"

// Field kinds, in the low byte of a field's type.
#define FT_INT 2
#define FT_FLOAT 3
#define FT_STRING 4
#define FT_TYPE 0x00FF
// An array of maxArray values of the kind.
#define FT_ARRAY 0x0100

// A text field holds at most 79 characters and its terminating zero.
#define MAX_STRINGFIELD 80

typedef struct {
  const char *name;  // compared exactly; a row without a name ends the table
  int offset;
  int type;
  int maxArray;
} structField_t;

typedef struct {
  int size;
  const structField_t *fields;
} structDef_t;

// 1 when the structure was read; 0 after an error (the record keeps what was read).
int PC_ReadStructure(pcSource_t *source, const structDef_t *def, void *structure);
// One integer or float value for the field, stored at destination.
int PC_ReadStructNumber(pcSource_t *source, const structField_t *field, void *destination);
