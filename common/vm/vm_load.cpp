// Reading a bytecode image: header and segment checks, the data segment (a power of
// two with a guard past its end), the jump-target table from the image or from the
// ".jts" side file, and the developer's symbol map.
#include <cstdio>
#include <cstring>

#include "common/core/common.h"
#include "common/files/files.h"
#include "common/vm/vm_local.h"

// Turns a bytecode image into a virtual machine's memory: VM_LoadYVM reads the file and hands it
// to VM_LoadImage, which has the header checked, sizes and fills the data segment, then fills the
// jump targets. A VM_MAGIC_VER2 image carries its own jump table; for the other format
// VM_ReadJumpTableFile is called twice, first to measure the side file and then to fill the table.
// Checks report failure as text and success as null, while VM_LoadYVM returns the file buffer or
// null. VM_ReadSymbolMap is separate and only adds names to the machine.
void VM_ReadHeader(const uint8_t *image, vmImageHeader_t *h) {
  int32_t *fields = &h->vmMagic;
  for (int k = 0; k < 9; k++) {
    fields[k] = k < 8 || VM_LittleLong(image) == VM_MAGIC_VER2 ? VM_LittleLong(image + 4 * k) : 0;
  }
}

// Checks the header against the file before anything is sized from it. Returns null or
// the refusal text.
static const char *VM_CheckHeader(const uint8_t *image, int length, vmImageHeader_t *h) {
  // Static because the pointer is handed back through VM_LoadImage; the next refusal overwrites
  // the text.
  static char errBuf[128];
#define VM_HFAIL(...)                               \
  do {                                              \
    snprintf(errBuf, sizeof(errBuf), __VA_ARGS__);  \
    return errBuf;                                  \
  } while (0)
  // The shorter size is tested first, so the magic is read only when its bytes exist; a version 2
  // image must then also have room for the ninth field.
  if (length < VM_HEADER_V1_SIZE ||
      (VM_LittleLong(image) == VM_MAGIC_VER2 && length < VM_HEADER_V2_SIZE)) {
    VM_HFAIL("truncated image header (%i bytes long)", length);
  }
  VM_ReadHeader(image, h);
  const bool v2 = h->vmMagic == VM_MAGIC_VER2;
  if (h->vmMagic != VM_MAGIC && !v2) {
    VM_HFAIL("bad file magic %08x", (unsigned)h->vmMagic);
  }
  // All sums in 64 bits: a header field may be anything.
  const int64_t size = length;
  if (h->codeOffset < 0 || h->codeOffset >= size) {
    VM_HFAIL("bad code segment offset %i", h->codeOffset);
  }
  if (h->codeLength <= 0 || (int64_t)h->codeOffset + h->codeLength > size) {
    VM_HFAIL("bad code segment length %i", h->codeLength);
  }
  // Every instruction takes at least one byte of code, and the decoded records must be
  // sizeable without wrapping.
  if (h->instructionCount <= 0 || h->instructionCount > h->codeLength ||
      h->instructionCount > (0x7FFFFFFF - 128) / (int)sizeof(vmInstruction_t)) {
    VM_HFAIL("bad instruction count %i", h->instructionCount);
  }
  // Data must start exactly where code ends. An image with no bytes after its code is refused as
  // well, since the offset would equal the size.
  if (h->dataOffset < 0 || h->dataOffset >= size ||
      (int64_t)h->dataOffset != (int64_t)h->codeOffset + h->codeLength) {
    VM_HFAIL("bad data segment offset %i", h->dataOffset);
  }
  if (h->dataLength < 0 || (int64_t)h->dataOffset + h->dataLength > size) {
    VM_HFAIL("bad data segment length %i", h->dataLength);
  }
  // The segments must account for the file to the last byte. With dataOffset 150, dataLength 40
  // and litLength 8 this is 198: the older format needs a 198-byte file, and version 2 with a
  // jtrgLength of 12 needs 210.
  const int64_t litEnd = (int64_t)h->dataOffset + h->dataLength + h->litLength;
  if (!v2) {
    if (h->litLength < 0 || size != litEnd) {
      VM_HFAIL("bad lit segment length %i", h->litLength);
    }
  } else if (h->litLength < 0 || h->jtrgLength < 0 || size != litEnd + h->jtrgLength) {
    VM_HFAIL("bad lit/jtrg segment length");
  }
  // Bss takes no bytes in the file, so only its sign can be checked here; VM_LoadImage limits the
  // total later.
  if (h->bssLength < 0) {
    VM_HFAIL("bad bss segment length %i", h->bssLength);
  }
  return nullptr;
#undef VM_HFAIL
}

// Returns null on success, otherwise the refusal text. A nonzero alloc takes new memory for the
// data; zero refills the existing region, which must have the same size. A failure can leave the
// machine partly updated, so VM_LoadYVM frees it.
const char *VM_LoadImage(virtualMachine_t *vm, const uint8_t *image, int length, int alloc,
                         int pakIndex) {
  char path[MAX_YPATH];
  snprintf(path, sizeof(path), "vm/%s.yvm", vm->name ? vm->name : "");
  vmImageHeader_t h;
  const char *err = VM_CheckHeader(image, length, &h);
  if (err) {
    Com_Printf("^1%s\n", err);
    return err;
  }
  // Taken over the whole image, because the side file stores this value to show which image it
  // belongs to.
  vm->crc32sum = crc32_buffer(image, (unsigned)length);
  if (h.vmMagic == VM_MAGIC_VER2) {
    Com_Printf("...which has vmMagic VM_MAGIC_VER2\n");
  }

  // Data segment: room for the stack above the image's data, rounded to a power of two.
  const uint64_t exact = (uint64_t)h.dataLength + (uint64_t)h.litLength + (uint64_t)h.bssLength;
  uint64_t want = exact + VM_STACK_MARGIN;
  if (want < VM_STACK_SIZE) {
    want = VM_STACK_SIZE;
  }
  uint64_t size = 2;
  // Doubles until the request fits: 3000000 gives 4194304. The bound ends the loop at 2^31 at the
  // latest, which the next test refuses.
  while (size < want && size <= (1u << 30)) {
    size <<= 1;
  }
  if (size > (1u << 30)) {
    Com_Printf("^1%s: data segment is too large\n", "VM_LoadYVM");
    return "data segment is too large";
  }
  const uint32_t dataAlloc = (uint32_t)size + VM_DATA_GUARD;
  if (alloc) {
    vm->dataBase = (uint8_t *)Hunk_Alloc((int)dataAlloc, h_high);
    memset(vm->dataBase, 0, dataAlloc);
    vm->dataAlloc = dataAlloc;
  } else {
    // Compares rounded sizes, so a changed image still passes if it rounds to the same power of
    // two.
    if (vm->dataAlloc != dataAlloc) {
      Com_Printf("^3Warning: Data region size of %s not matching afterVM_Restart()\n", path);
      return "data region size not matching";
    }
    memset(vm->dataBase, 0, vm->dataAlloc);
  }
  // Three sizes are kept: the image's own bytes, those plus the stack room before rounding, and a
  // mask from the rounded size. A rounded size of 4194304 gives the mask 0x3FFFFF.
  vm->exactDataLength = (uint32_t)exact;
  vm->dataLength = (uint32_t)want;
  vm->dataMask = (uint32_t)size - 1;
  // Data and lit are adjacent in the file, so one copy moves both; bss and the stack room stay
  // zero from the memset.
  memcpy(vm->dataBase, image + h.dataOffset, (size_t)h.dataLength + (size_t)h.litLength);

  if (h.vmMagic == VM_MAGIC_VER2) {
    const int count = h.jtrgLength / 4;
    Com_Printf("Loading %d jump table targets\n", count);
    if (alloc) {
      // Never null: an empty table still means "no computed-jump targets".
      vm->jumpTargets = (int32_t *)Hunk_Alloc(count * 4 + 4, h_high);
    } else {
      // The table is refilled in place, so its entry count may not change.
      if (count != vm->numJumpTargets) {
        Com_Printf("^3Warning: Jump table size of %s not matching after VM_Restart()\n", path);
        return "jump table size not matching";
      }
      if (count) {
        memset(vm->jumpTargets, 0, (size_t)count * 4);
      }
    }
    vm->numJumpTargets = count;
    const uint8_t *table = image + h.dataOffset + h.dataLength + h.litLength;
    for (int k = 0; k < count; k++) {
      vm->jumpTargets[k] = VM_LittleLong(table + 4 * k);
    }
    return nullptr;
  }

  if (pakIndex == -2) {
    return nullptr;
  }
  // With a null buffer this only validates the side file and returns its payload size in bytes. A
  // missing or rejected file is not a load failure.
  int bytes = VM_ReadJumpTableFile(vm->name, vm->crc32sum, nullptr, pakIndex);
  if (bytes < 0) {
    return nullptr;
  }
  const int count = bytes / 4;
  // A different count needs a new block; an equal count reuses the old one. At least 4 bytes are
  // requested even for an empty table.
  if (vm->jumpTargets && count != vm->numJumpTargets) {
    Com_Printf("^3Reload jts file\n");
    Com_Printf("Loading %d external jump table targets\n", count);
    vm->jumpTargets = (int32_t *)Hunk_Alloc(bytes > 0 ? bytes : 4, h_high);
  } else {
    Com_Printf("Loading %d external jump table targets\n", count);
    if (!vm->jumpTargets) {
      vm->jumpTargets = (int32_t *)Hunk_Alloc(bytes > 0 ? bytes : 4, h_high);
    } else {
      memset(vm->jumpTargets, 0, (size_t)count * 4);
    }
  }
  vm->numJumpTargets = count;
  // The file is opened and checked again. If that fails, the count drops to zero so a partly
  // filled table is not used, and the load still succeeds.
  if (VM_ReadJumpTableFile(vm->name, vm->crc32sum, vm->jumpTargets, pakIndex) < 0) {
    vm->numJumpTargets = 0;
  }
  return nullptr;
}

void *VM_LoadYVM(virtualMachine_t *vm, int alloc) {
  char path[MAX_YPATH];
  snprintf(path, sizeof(path), "vm/%s.yvm", vm->name);
  Com_Printf("Loading vm file %s...\n", path);
  void *buffer = nullptr;
  const int length = FS_ReadFile(path, &buffer);
  if (length < 0 || !buffer) {
    Com_Printf("Failed.\n");
    VM_Free(vm);
    return nullptr;
  }
  // Saved before VM_LoadImage, which may open the side file and needs this index to compare with.
  const int pakIndex = FS_LastPakIndex();
  if (VM_LoadImage(vm, (const uint8_t *)buffer, length, alloc, pakIndex)) {
    VM_Free(vm);
    FS_FreeFile(buffer);
    return nullptr;
  }
  return buffer;
}

// Returns the payload size in bytes, or -1. A null buffer measures and suppresses most messages;
// otherwise the buffer must hold that size divided by 4 entries, as found by an earlier measuring
// call.
int VM_ReadJumpTableFile(const char *name, uint32_t crc, int32_t *buffer, int pakIndex) {
  char path[MAX_YPATH];
  snprintf(path, sizeof(path), "vm/%s.jts", name);
  if (buffer) {
    Com_Printf("Loading jts file %s...\n", path);
  }
  fileHandle_t f = 0;
  const int length = FS_FOpenFileRead(path, &f, true);
  if (length < 0 || !f) {
    if (buffer) {
      Com_Printf(" not found.\n");
    }
    return -1;
  }
  const int found = FS_LastPakIndex();
  // The table must come from the same pak as the image.
  if (found != pakIndex) {
    Com_DPrintf(" invalid pak index %i (expecting %i) for %s.\n", found, pakIndex, path);
    FS_FCloseFile(f);
    return -1;
  }
  if (length < 8) {
    if (buffer) {
      Com_Printf(" bad filesize %i for %s.\n", length, path);
    }
    FS_FCloseFile(f);
    return -1;
  }
  uint8_t header[8];
  if (FS_Read(header, 8, f) != 8) {
    if (buffer) {
      Com_Printf(" error reading header of %s.\n", path);
    }
    FS_FCloseFile(f);
    return -1;
  }
  const uint32_t fileCrc = (uint32_t)VM_LittleLong(header);
  const int32_t n = VM_LittleLong(header + 4);
  if (fileCrc != crc) {
    if (buffer) {
      Com_Printf(" crc32 mismatch: %08X <-> %08X.\n", fileCrc, crc);
    }
    FS_FCloseFile(f);
    return -1;
  }
  // The second header word is the payload size, so 12 requires a 20-byte file. The 64-bit sum
  // keeps a huge value from wrapping.
  if (n < 0 || (int64_t)length != (int64_t)n + 8) {
    if (buffer) {
      Com_Printf(" bad file header.\n");
    }
    FS_FCloseFile(f);
    return -1;
  }
  if (buffer) {
    const int words = n / 4;
    for (int k = 0; k < words; k++) {
      uint8_t w[4];
      if (FS_Read(w, 4, f) != 4) {
        Com_Printf(" error reading %s.\n", path);
        FS_FCloseFile(f);
        return -1;
      }
      buffer[k] = VM_LittleLong(w);
    }
  }
  FS_FCloseFile(f);
  return n;
}

// Characters that are not hex digits are skipped: "0x1F" gives 31, and text without hex digits
// gives 0. Longer numbers keep their low 32 bits.
int VM_ParseHexNumber(const char *text) {
  uint32_t value = 0;
  for (; *text; text++) {
    const char c = *text;
    if (c >= '0' && c <= '9') {
      value = value * 16 + (uint32_t)(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = value * 16 + (uint32_t)(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value = value * 16 + (uint32_t)(c - 'A' + 10);
    }
  }
  return (int)value;
}

void VM_ReadSymbolMap(virtualMachine_t *vm) {
  if (!Cvar_VariableIntegerValue("developer")) {
    return;
  }
  char stem[MAX_YPATH];
  char path[MAX_YPATH];
  Y_strncpyz(stem, vm->name, sizeof(stem));
  Com_StripExtension(stem, stem, sizeof(stem));
  snprintf(path, sizeof(path), "vm/%s.map", stem);
  void *buffer = nullptr;
  if (FS_ReadFile(path, &buffer) < 0 || !buffer) {
    Com_Printf("Couldn't load symbol file: %s\n", path);
    return;
  }
  const char *text = (const char *)buffer;
  const char **cursor = &text;
  // Points at the link to fill next, first the list head and then the last symbol's next, so
  // symbols keep file order without walking the list.
  vmSymbol_t **tail = &vm->symbols;
  int count = 0;
  for (;;) {
    const char *token = Com_Parse(cursor);
    if (!token[0]) {
      break;
    }
    const int type = VM_ParseHexNumber(token);
    // Each record is type, value and name. Only type 0 is kept; for others the remaining two
    // tokens are consumed so the next read starts on a new record.
    if (type != 0) {
      Com_Parse(cursor);
      Com_Parse(cursor);
      continue;
    }
    token = Com_Parse(cursor);
    if (!token[0]) {
      Com_Printf("WARNING: incomplete line at end of file\n");
      break;
    }
    const int value = VM_ParseHexNumber(token);
    token = Com_Parse(cursor);
    if (!token[0]) {
      Com_Printf("WARNING: incomplete line at end of file\n");
      break;
    }
    const int nameLength = (int)strlen(token);
    vmSymbol_t *sym = (vmSymbol_t *)Hunk_Alloc((int)sizeof(vmSymbol_t) + nameLength, h_high);
    sym->next = nullptr;
    sym->value = value;
    sym->profileCount = 0;
    memcpy(sym->name, token, (size_t)nameLength + 1);
    *tail = sym;
    tail = &sym->next;
    count++;
  }
  vm->numSymbols = count;
  Com_Printf("%i symbols parsed from %s\n", count, path);
  // The names were copied into the symbols, so the file text can go.
  FS_FreeFile(buffer);
}
