// What the virtual machine's own files share: the image format, the opcode table, the
// decoded instruction record, and the loader, checker and interpreter steps. The
// compiler builds on the same decode and check, so the sandbox rules live here once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/vm/vm.h"

#define VM_MAGIC 0x12721444
#define VM_MAGIC_VER2 0x12721445

// Image header; every field is a little-endian signed 32-bit value in the file.
typedef struct {
  int32_t vmMagic;
  int32_t instructionCount;
  int32_t codeOffset;
  int32_t codeLength;
  int32_t dataOffset;
  int32_t dataLength;
  int32_t litLength;
  int32_t bssLength;
  int32_t jtrgLength;  // version 2 only
} vmImageHeader_t;
static_assert(sizeof(vmImageHeader_t) == 36, "image header layout");
static_assert(offsetof(vmImageHeader_t, jtrgLength) == 32, "image header layout");

#define VM_HEADER_V1_SIZE 32
#define VM_HEADER_V2_SIZE 36

typedef enum {
  OP_UNDEF, OP_IGNORE, OP_BREAK, OP_ENTER, OP_LEAVE, OP_CALL, OP_PUSH, OP_POP,
  OP_CONST, OP_LOCAL, OP_JUMP,
  OP_EQ, OP_NE, OP_LTI, OP_LEI, OP_GTI, OP_GEI, OP_LTU, OP_LEU, OP_GTU, OP_GEU,
  OP_EQF, OP_NEF, OP_LTF, OP_LEF, OP_GTF, OP_GEF,
  OP_LOAD1, OP_LOAD2, OP_LOAD4, OP_STORE1, OP_STORE2, OP_STORE4,
  OP_ARG, OP_BLOCK_COPY, OP_SEX8, OP_SEX16, OP_NEGI,
  OP_ADD, OP_SUB, OP_DIVI, OP_DIVU, OP_MODI, OP_MODU, OP_MULI, OP_MULU,
  OP_BAND, OP_BOR, OP_BXOR, OP_BCOM, OP_LSH, OP_RSHI, OP_RSHU,
  OP_NEGF, OP_ADDF, OP_SUBF, OP_DIVF, OP_MULF, OP_CVIF, OP_CVFI,
  OP_MAX,
  // Fused forms, only inside the interpreter.
  OP_LOCAL_LOAD4 = 60, OP_LOCAL_LOAD4_CONST = 61, OP_LOCAL_LOCAL = 62, OP_LOCAL_LOCAL_LOAD4 = 63
} opcode_t;
static_assert(OP_MAX == 60, "opcode numbering");

// Instruction flags.
#define VMF_JUMP_TARGET 1
#define VMF_COMPUTED_JUMP 2
#define VMF_SAFE 4
#define VMF_PROC_END 8
#define VMF_FLOAT 16
#define VMF_NEAR_JUMP 32

typedef struct {
  int32_t value;
  uint8_t op;
  uint8_t opStack;
  uint8_t flags;
  uint8_t pad;
  // Index of the OP_ENTER of the procedure holding this instruction, -1 outside any;
  // run-time target tests use it to keep computed jumps inside their procedure.
  int32_t proc;
} vmInstruction_t;
static_assert(sizeof(vmInstruction_t) == 12, "decoded instruction record");

// An active interpreted call: the record it returns to and its caller's frame.
typedef struct vmReturn_s {
  const vmInstruction_t *to;
  uint8_t *frame;
} vmReturn_t;

typedef struct {
  const char *name;
  int8_t operandSize;  // 0, 1 or 4
  int8_t stack;        // change of the operand-stack depth in bytes
  uint8_t flags;       // VMOPF_*
} vmOpInfo_t;
#define VMOPF_COND 1
#define VMOPF_FLOAT 2

extern const vmOpInfo_t vm_opInfo[OP_MAX];

// Size of the region the module stack may use, below the top of the data segment.
#define VM_STACK_SIZE 0x18000
#define VM_STACK_MARGIN 0x8000
#define VM_DATA_GUARD 1024
#define VM_OPSTACK_WORDS 512

// ---- image loader (vm_load.cpp)
// Reads "vm/<name>.yvm" and sets the slot up; returns the file buffer or null.
void *VM_LoadYVM(virtualMachine_t *vm, int alloc);
// The same on bytes already in memory; pakIndex is where the jts side file must come
// from (-2: do not look for one). Returns null on success, else the refusal text.
const char *VM_LoadImage(virtualMachine_t *vm, const uint8_t *image, int length, int alloc,
                         int pakIndex);
// Header fields of an image already accepted by VM_LoadImage.
void VM_ReadHeader(const uint8_t *image, vmImageHeader_t *header);
int VM_ReadJumpTableFile(const char *name, uint32_t crc, int32_t *buffer, int pakIndex);
void VM_ReadSymbolMap(virtualMachine_t *vm);
int VM_ParseHexNumber(const char *text);

// ---- decoding and checking (vm_check.cpp)
const char *VM_DecodeInstructions(const uint8_t *code, int codeLength, int count,
                                  vmInstruction_t *out);
const char *VM_CheckInstructions(vmInstruction_t *buf, int count, const int32_t *jumpTargets,
                                 int numJumpTargets, uint32_t exactDataLength);
void VM_ApplyModuleFixes(virtualMachine_t *vm, vmInstruction_t *buf);
void VM_BlankInstructions(vmInstruction_t *first, int n);
// The one test of a constant or local address that the checker applies to every load
// and store it can resolve, and that compiled code may then access directly.
bool VM_KnownAddressInRange(const vmInstruction_t *producer, int accessSize, int pstack,
                            uint32_t exactDataLength);

// ---- interpreter (vm_interp.cpp)
int VM_PrepareInterpreter2(virtualMachine_t *vm, const uint8_t *image);
int32_t VM_RunInterpreted(virtualMachine_t *vm, int n, const int32_t *words);
// When positive, the most jumps one call may take before it ends in a drop error
// (the fuzz target bounds its runs with it).
extern int32_t vm_branchLimit;
// Block copy inside the data segment; copies that would leave it are drop errors.
void VM_BlockCopy(virtualMachine_t *vm, uint32_t dst, uint32_t src, uint32_t n);

// ---- compiler (vm_x86.cpp)
int VM_CompileX86(virtualMachine_t *vm, const uint8_t *image);
// Which form of the system-call argument copy the compiler emits on this processor.
const char *VM_SystemCallCopyForm(void);
int32_t VM_CallCompiled(virtualMachine_t *vm, int n, const int32_t *words);

// ---- little-endian helpers
static inline int32_t VM_LittleLong(const uint8_t *p) {
  return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                   ((uint32_t)p[3] << 24));
}
