/*
 * Reads a braced block from a token source straight into a caller's record. PC_ReadStructure looks
 * each key up in the definition's field table, and ReadElement stores the value at that field's
 * offset and reports how many bytes to advance. Numbers go through PC_ReadStructNumber, which
 * finds the kind in the same table row. A 0 from either helper ends the whole read, and a repeated
 * key writes over its earlier value.
 */
#include "botlib/l_struct.h"

#include <cstring>

#include "common/core/shared.h"

namespace {

const structField_t *FindField(const structField_t *fields, const char *name) {
  for (; fields->name; fields++) {
    if (!strcmp(fields->name, name)) {
      return fields;
    }
  }
  return nullptr;
}

// One element of a field at p; the size it took, or 0 after an error.
int ReadElement(pcSource_t *source, const structField_t *field, char *p) {
  switch (field->type & FT_TYPE) {
    case FT_INT:
      return PC_ReadStructNumber(source, field, p) ? (int)sizeof(int32_t) : 0;
    case FT_FLOAT:
      return PC_ReadStructNumber(source, field, p) ? (int)sizeof(float) : 0;
    case FT_STRING: {
      scriptToken_t token;
      if (!PC_ExpectTokenType(source, TT_STRING, 0, &token)) {
        return 0;
      }
      // The token text still carries its quotes, so they come off before the copy, which cuts
      // longer text to 79 characters.
      PS_StripDoubleQuotes(token.text);
      Y_strncpyz(p, token.text, MAX_STRINGFIELD);
      // The full slot size, not the text length: element 2 of a string array starts 160 bytes
      // after the field's offset.
      return MAX_STRINGFIELD;
    }
    default:
      return 0;
  }
}

}  // namespace

int PC_ReadStructNumber(pcSource_t *source, const structField_t *field, void *destination) {
  scriptToken_t token;
  if (!PC_ExpectAnyToken(source, &token)) {
    return 0;
  }
  bool negative = false;
  // A minus sign arrives as its own token, so -5 is read as punctuation and then the number 5.
  if (token.type == TT_PUNCTUATION) {
    if (strcmp(token.text, "-")) {
      PC_SourceError(source, "unexpected punctuation %s", token.text);
      return 0;
    }
    negative = true;
    if (!PC_ExpectAnyToken(source, &token)) {
      return 0;
    }
  }
  if (token.type != TT_NUMBER) {
    PC_SourceError(source, "expected number, found %s", token.text);
    return 0;
  }
  const bool intField = (field->type & FT_TYPE) == FT_INT;
  if (token.subtype & TT_FLOAT) {
    if (intField) {
      PC_SourceError(source, "unexpected float");
      return 0;
    }
    const float f = negative ? -token.floatValue : token.floatValue;
    memcpy(destination, &f, sizeof(f));
    return 1;
  }
  // in 64 bits, so every 32-bit value keeps its size for the range check
  long value = (long)token.intValue;
  if (negative) {
    value = -value;
  }
  // A whole number is accepted for a float field and skips the range check below: -40000 is stored
  // as -40000.0.
  if (!intField) {
    const float f = (float)value;
    memcpy(destination, &f, sizeof(f));
    return 1;
  }
  // Integer fields take only the signed 16-bit range although 32 bits are stored, so 40000 is
  // refused.
  if (value < -32768 || value > 32767) {
    PC_SourceError(source, "value %ld out of range [%ld, %ld]", value, -32768L, 32767L);
    return 0;
  }
  const int32_t i = (int32_t)value;
  memcpy(destination, &i, sizeof(i));
  return 1;
}

int PC_ReadStructure(pcSource_t *source, const structDef_t *def, void *structure) {
  if (!PC_ExpectTokenString(source, "{")) {
    return 0;
  }
  scriptToken_t token;
  for (;;) {
    if (!PC_ExpectAnyToken(source, &token)) {
      return 0;
    }
    if (!strcmp(token.text, "}")) {
      return 1;
    }
    const structField_t *field = FindField(def->fields, token.text);
    if (!field) {
      PC_SourceError(source, "unknown structure field %s", token.text);
      return 0;
    }
    const bool array = (field->type & FT_ARRAY) != 0;
    int count = 1;
    if (array) {
      if (!PC_ExpectTokenString(source, "{")) {
        return 0;
      }
      count = field->maxArray;
    }
    char *p = (char *)structure + field->offset;
    for (; count > 0; count--) {
      // Tested before each element, so an empty list {} stores nothing and leaves the array as it
      // was.
      if (array && PC_CheckTokenString(source, "}")) {
        break;
      }
      const int size = ReadElement(source, field, p);
      if (!size) {
        return 0;
      }
      p += size;
      if (array) {
        if (!PC_ExpectAnyToken(source, &token)) {
          return 0;
        }
        if (!strcmp(token.text, "}")) {
          break;
        }
        if (strcmp(token.text, ",")) {
          PC_SourceError(source, "expected a comma, found %s", token.text);
          return 0;
        }
      }
    }
  }
}
