// Arbitrary text as a precompiler source read structure after structure against a
// fixed table with every field kind, into an exact-size record.
#include <cstddef>
#include <cstring>

#include "botlib/l_precomp.h"
#include "botlib/l_struct.h"
#include "fuzz/botlib_fuzz.h"

namespace {

// Records are read one after another into the same heap block, which is cleared, filled through
// the table below and checked, until a read fails or 64 are done. The table ties names in the text
// to offsets here, so a changed member needs its entry's kind and count changed too.
struct Record {
  int32_t number;
  float speed;
  float mins[3];
  int32_t flags[4];
  char name[MAX_STRINGFIELD];
  char names[3][MAX_STRINGFIELD];
};

// The last number is the element count for arrays; the null name ends the table.
const structField_t fields[] = {
    {"number", (int)offsetof(Record, number), FT_INT, 0},
    {"speed", (int)offsetof(Record, speed), FT_FLOAT, 0},
    {"mins", (int)offsetof(Record, mins), FT_FLOAT | FT_ARRAY, 3},
    {"flags", (int)offsetof(Record, flags), FT_INT | FT_ARRAY, 4},
    {"name", (int)offsetof(Record, name), FT_STRING, 0},
    {"names", (int)offsetof(Record, names), FT_STRING | FT_ARRAY, 3},
    {nullptr, 0, 0, 0},
};
const structDef_t def = {(int)sizeof(Record), fields};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  botfuzz::Init();
  if (size > (1 << 20)) {
    return 0;
  }
  botfuzz::State &s = botfuzz::S();
  s.fileName = "botfiles/fuzz.c";
  s.fileData = data;
  s.fileSize = size;
  PC_SetBaseFolder("botfiles");
  pcSource_t *source = PC_LoadSourceFile("fuzz.c");
  if (!source) {
    abort();
  }
  Record *record = (Record *)malloc(sizeof(Record));
  for (int n = 0; n < 64; n++) {
    // Clearing keeps values of the previous record out of the checks.
    memset(record, 0, sizeof(Record));
    if (!PC_ReadStructure(source, &def, record)) {
      break;
    }
    if (strnlen(record->name, MAX_STRINGFIELD) >= MAX_STRINGFIELD) {
      abort();
    }
    // A plain integer field must stay within signed 16 bits, although it is stored in 32: 32768
    // aborts.
    if (record->number < -32768 || record->number > 32767) {
      abort();
    }
  }
  free(record);
  PC_FreeSource(source);
  botfuzz::EndInput();
  return 0;
}
