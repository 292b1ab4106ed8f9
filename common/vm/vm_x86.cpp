// The x86-64 compiler: translates a checked module once, at load time, into machine code
// bound to the slot's data segment. A compile-time model of the operand stack keeps
// values as constants, local addresses or registers and writes them to the operand
// stack in memory only where control flow meets (calls, jumps, jump targets, returns).
// The sandbox is the checker's: direct accesses are emitted only where the checker's
// own address rule holds; everything else is masked or range-tested at run time.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/vm/vm_local.h"

// x86-64 register numbers.
enum {
  R_AX = 0, R_CX = 1, R_DX = 2, R_BX = 3, R_SP = 4, R_BP = 5, R_SI = 6, R_DI = 7,
  R_8 = 8, R_9 = 9, R_10 = 10, R_11 = 11, R_12 = 12, R_13 = 13, R_14 = 14, R_15 = 15
};

// Operand-stack model item types.
enum { IT_MEM = 0, IT_CONST = 1, IT_LOCAL = 2, IT_RX = 3, IT_SX = 4 };

#define X_MAX_ITEMS 30
#define X_OPSTACK_BYTES 2056
#define X_OPSTACK_LIMIT 2044
#define X_NO_REG (-1)
// The register that holds a procedure's first argument word when it starts.
#define X_ARG_REG R_9
// Block copies up to this many bytes are moved inline.
#define X_INLINE_COPY 256u

// Fault stubs, in the order their code follows the shared routines.
enum {
  XF_INSIDE, XF_OUTSIDE, XF_PSTACK, XF_OPSTACK, XF_READ, XF_WRITE, XF_BLOCK, XF_BRANCH,
  XF_COUNT
};

typedef struct {
  int type;
  int32_t value;  // constant, local offset or register number
} xItem_t;

// Conditional jumps: the second opcode byte of the long form (0F xx); the short form is xx-0x10.
enum { JCC_O = 0x80, JCC_B = 0x82, JCC_AE = 0x83, JCC_E = 0x84, JCC_NE = 0x85, JCC_BE = 0x86,
       JCC_A = 0x87, JCC_P = 0x8A, JCC_L = 0x8C, JCC_GE = 0x8D, JCC_LE = 0x8E, JCC_G = 0x8F };

// A jump target entered with one variable in a general register and one in an SSE
// register (reg -1: none), chosen once from the first pass and fixed after.
struct xHead_t {
  int8_t ok, rx, sx, rxBase, sxBase;
  // Reached only by one conditional jump from before it (nothing falls into it): the
  // jump's register knowledge holds here too.
  int8_t single;
  int32_t rxDisp, sxDisp;
  int32_t ways;
};

// Register knowledge taken at a conditional jump for its single-way target.
#define X_SNAPSHOTS 8
struct xSnapshot_t {
  int target;  // -1: free
  int rxVarBase[16], sxVarBase[8];
  int32_t rxVarDisp[16], sxVarDisp[8];
};

static struct {
  virtualMachine_t *vm;
  vmInstruction_t *ins;  // zone copy of the decoded, checked instructions
  int32_t *offs;         // code offset of every instruction
  int32_t *procEnd;      // for an OP_ENTER: index of its closing OP_LEAVE
  int count;
  int pass;
  int changes;
  uint8_t *out;  // null while sizing
  int room;      // bytes of code out can take (0 while sizing)
  void *block;   // the executable block while it is written
  size_t blockSize;
  int len;
  int ip;  // instruction being compiled
  int checks;
  bool forceMask;
  int curProc;  // index of the OP_ENTER of the procedure being compiled, -1 outside
  int frame;    // its frame size
  int maxDepth;  // the deepest operand stack of any procedure, in bytes
  // Offsets of the shared pieces, from the previous pass (stable once sizes settle).
  int callRoutine, blockCopy, faultStub[XF_COUNT];
  int tableOffset;
  // The model.
  xItem_t items[X_MAX_ITEMS + 2];
  int top;  // number of items
  int rxLock[16];
  int sxLock[8];
  // What a register is known to hold besides its items: a copy of the word at
  // [base + disp] (base rbx or rbp; 0: nothing known).
  int rxVarBase[16], sxVarBase[8];
  int32_t rxVarDisp[16], sxVarDisp[8];
  // Loop heads that keep a variable in a register: every way in is a fall-through or
  // a static jump, and each loads the register before it arrives.
  xHead_t *heads;
  // For the body of a procedure with a leaf (where its test jumps when the leaf is not
  // taken): the OP_ENTER's index; for that OP_ENTER: the offset of a second entry that
  // builds the frame and goes straight to the body, for calls that tested the leaf
  // already. -1 elsewhere.
  int32_t *alt;
  bool headsOn;
  xSnapshot_t snapshots[X_SNAPSHOTS];
} xc;

// Remaining jumps a call may take when fuzzing bounds runs (see vm_branchLimit).
static int32_t x_branchBudget;

// The compiler's zone arrays, on every way out of a compile (each may be unallocated yet).
static void X_FreeArrays(void) {
  if (xc.ins) Z_Free(xc.ins);
  if (xc.offs) Z_Free(xc.offs);
  if (xc.procEnd) Z_Free(xc.procEnd);
  if (xc.alt) Z_Free(xc.alt);
  if (xc.heads) Z_Free(xc.heads);
  xc.ins = nullptr;
  xc.offs = nullptr;
  xc.procEnd = nullptr;
  xc.alt = nullptr;
  xc.heads = nullptr;
}

// ---------------------------------------------------------------------------------
// Internal errors and faults

[[noreturn]] __attribute__((format(printf, 1, 2))) static void X_Internal(const char *fmt, ...) {
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  // The zone arrays go before the error unwinds past the compiler.
  X_FreeArrays();
  if (xc.block) Sys_FreeCodeMemory(xc.block, xc.blockSize);
  xc.block = nullptr;
  Com_Error(ERR_DROP, "%s", text);
}

[[noreturn]] static void X_Fault(const char *text) {
  Com_Error(ERR_DROP, "%s", text);
}
[[noreturn]] static SYS_JIT_ABI void vm_fault_jump_inside(void) {
  X_Fault("program tried to execute code at bad location inside VM");
}
[[noreturn]] static SYS_JIT_ABI void vm_fault_jump_outside(void) {
  X_Fault("program tried to execute code outside VM");
}
[[noreturn]] static SYS_JIT_ABI void vm_fault_program_stack(void) {
  X_Fault("program tried to overflow program stack");
}
[[noreturn]] static SYS_JIT_ABI void vm_fault_opstack(void) {
  X_Fault("program tried to overflow opcode stack");
}
[[noreturn]] static SYS_JIT_ABI void vm_fault_data_read(void) {
  X_Fault("program tried to read out of data segment");
}
[[noreturn]] static SYS_JIT_ABI void vm_fault_data_write(void) {
  X_Fault("program tried to write out of data segment");
}
// The interpreter's refusal of the same copy.
[[noreturn]] static SYS_JIT_ABI void vm_fault_block_copy(void) { X_Fault("VM block copy out of data segment"); }
[[noreturn]] static SYS_JIT_ABI void vm_fault_branch(void) { X_Fault("VM branch limit reached"); }

// The module whose compiled code runs now, for the system-call bridge.
static virtualMachine_t *x_callingVM;

// Where the platform's own convention is not the one compiled code calls with, system
// calls go through here.
static SYS_JIT_ABI intptr_t X_SystemCallBridge(intptr_t *args) {
  return x_callingVM->systemCall(args);
}

typedef void(SYS_JIT_ABI *xFaultFunc_t)(void);
static xFaultFunc_t const x_faultFuncs[XF_COUNT] = {
    vm_fault_jump_inside, vm_fault_jump_outside, vm_fault_program_stack, vm_fault_opstack,
    vm_fault_data_read,   vm_fault_data_write,   vm_fault_block_copy,    vm_fault_branch};


// ---------------------------------------------------------------------------------
// Byte emitter

static inline void X_Byte(int b) {
  if (xc.len < xc.room) xc.out[xc.len] = (uint8_t)b;
  xc.len++;
}
// Fills in a byte or word written earlier, once its value is known.
static void X_Patch8(int at, int v) {
  if (at < xc.room) xc.out[at] = (uint8_t)v;
}
static void X_Patch32(int at, int32_t v) {
  if (at + 4 <= xc.room) memcpy(xc.out + at, &v, 4);
}
static void X_D32(uint32_t v) {
  for (int k = 0; k < 4; k++) X_Byte((int)((v >> (8 * k)) & 0xFF));
}
static void X_D64(uint64_t v) {
  for (int k = 0; k < 8; k++) X_Byte((int)((v >> (8 * k)) & 0xFF));
}
static inline bool X_Fits8(int64_t v) { return v >= -128 && v <= 127; }

// One instruction with a ModRM operand. pfx: mandatory/legacy prefix (0 for none);
// op: opcode bytes (1 to 3); reg: the reg field; rm: register operand when base < 0
// (mod 3), else the memory operand [base + index*scale + disp].
typedef struct {
  int base;   // -1: register operand rm
  int index;  // -1: none
  int scale;  // 1, 2, 4, 8
  int32_t disp;
  int rm;
} xOperand_t;

static xOperand_t X_Reg(int r) { return xOperand_t{-1, -1, 1, 0, r}; }
static xOperand_t X_Mem(int base, int32_t disp) { return xOperand_t{base, -1, 1, disp, 0}; }
static xOperand_t X_MemIdx(int base, int index, int scale, int32_t disp) {
  return xOperand_t{base, index, scale, disp, 0};
}
// [base + index + disp], or [base + disp] when index is -1.
static xOperand_t X_MemIdxOpt(int base, int index, int32_t disp) {
  return xOperand_t{base, index, 1, disp, 0};
}

static void X_Inst(int pfx, bool w, bool byteRegs, const uint8_t *op, int opLen, int reg,
                   xOperand_t m) {
  if (pfx) X_Byte(pfx);
  int rex = 0;
  if (w) rex |= 8;
  if (reg & 8) rex |= 4;
  if (m.base < 0) {
    if (m.rm & 8) rex |= 1;
    // spl, bpl, sil, dil need a REX prefix to be addressed as bytes.
    if (byteRegs && ((m.rm & 7) >= 4 || (reg >= 4 && reg < 8))) rex |= 0x40;
  } else {
    if (m.base & 8) rex |= 1;
    if (m.index >= 0 && (m.index & 8)) rex |= 2;
    if (byteRegs && reg >= 4 && reg < 8) rex |= 0x40;
  }
  if (rex) X_Byte(0x40 | (rex & 0xF));
  for (int k = 0; k < opLen; k++) X_Byte(op[k]);
  if (m.base < 0) {
    X_Byte(0xC0 | ((reg & 7) << 3) | (m.rm & 7));
    return;
  }
  int mod;
  if (m.disp == 0 && (m.base & 7) != R_BP) {
    mod = 0;
  } else if (X_Fits8(m.disp)) {
    mod = 1;
  } else {
    mod = 2;
  }
  if (m.index >= 0 || (m.base & 7) == R_SP) {
    int index = m.index >= 0 ? m.index : R_SP;
    if (m.index >= 0 && (m.index & 15) == R_SP) X_Internal("%s: incorrect index register", "emit_op_reg_base_index");
    int ss = m.scale == 8 ? 3 : m.scale == 4 ? 2 : m.scale == 2 ? 1 : 0;
    X_Byte((mod << 6) | ((reg & 7) << 3) | 4);
    X_Byte((ss << 6) | ((index & 7) << 3) | (m.base & 7));
  } else {
    X_Byte((mod << 6) | ((reg & 7) << 3) | (m.base & 7));
  }
  if (mod == 1) X_Byte(m.disp & 0xFF);
  if (mod == 2) X_D32((uint32_t)m.disp);
}

static void X_Op1(int opc, bool w, int reg, xOperand_t m) {
  const uint8_t op[1] = {(uint8_t)opc};
  X_Inst(0, w, false, op, 1, reg, m);
}
static void X_Op2(int pfx, int o1, int o2, bool w, int reg, xOperand_t m) {
  const uint8_t op[2] = {(uint8_t)o1, (uint8_t)o2};
  X_Inst(pfx, w, false, op, 2, reg, m);
}

// mov r32, imm32 (xor when 0 and flags may change).
static void X_MovImm(int r, int32_t v, bool flagsFree) {
  if (v == 0 && flagsFree) {
    X_Op1(0x31, false, r, X_Reg(r));
    return;
  }
  if (r & 8) X_Byte(0x41);
  X_Byte(0xB8 + (r & 7));
  X_D32((uint32_t)v);
}
static void X_MovImm64(int r, uint64_t v) {
  X_Byte(0x48 | ((r & 8) ? 1 : 0));
  X_Byte(0xB8 + (r & 7));
  X_D64(v);
}
static void X_MovRR(int dst, int src) {
  if (dst != src) X_Op1(0x89, false, src, X_Reg(dst));
}
static void X_Load32(int r, xOperand_t m) { X_Op1(0x8B, false, r, m); }
static void X_Store32(xOperand_t m, int r) { X_Op1(0x89, false, r, m); }
static void X_StoreImm32(xOperand_t m, int32_t v) {
  X_Op1(0xC7, false, 0, m);
  X_D32((uint32_t)v);
}
static void X_Push(int r) {
  if (r & 8) X_Byte(0x41);
  X_Byte(0x50 + (r & 7));
}
static void X_Pop(int r) {
  if (r & 8) X_Byte(0x41);
  X_Byte(0x58 + (r & 7));
}
static void X_Ret(void) { X_Byte(0xC3); }
// Group-1 arithmetic with an immediate: ext 0 add, 1 or, 4 and, 5 sub, 6 xor, 7 cmp.
static void X_AluImm(int ext, bool w, int r, int32_t v) {
  if (X_Fits8(v)) {
    X_Op1(0x83, w, ext, X_Reg(r));
    X_Byte(v & 0xFF);
  } else {
    X_Op1(0x81, w, ext, X_Reg(r));
    X_D32((uint32_t)v);
  }
}
// movd xmm, r32 / movd r32, xmm / movss.
static void X_MovdXR(int x, int r) { X_Op2(0x66, 0x0F, 0x6E, false, x, X_Reg(r)); }
static void X_MovdRX(int r, int x) { X_Op2(0x66, 0x0F, 0x7E, false, x, X_Reg(r)); }
static void X_MovssLoad(int x, xOperand_t m) { X_Op2(0xF3, 0x0F, 0x10, false, x, m); }
static void X_MovssStore(xOperand_t m, int x) { X_Op2(0xF3, 0x0F, 0x11, false, x, m); }

// Offset of a piece emitted later in this pass: the previous pass's value, which is
// exact once the sizes have settled.
static int32_t X_Rel32From(int target) { return (int32_t)(target - (xc.len + 4)); }

static void X_CallTo(int target) {
  X_Byte(0xE8);
  X_D32((uint32_t)X_Rel32From(target));
}
static void X_JmpTo(int target) {
  X_Byte(0xE9);
  X_D32((uint32_t)X_Rel32From(target));
}
static void X_JccTo(int cc, int target) {
  X_Byte(0x0F);
  X_Byte(cc);
  X_D32((uint32_t)X_Rel32From(target));
}

// A jump to instruction t, short when the settled layout allows. The decision belongs
// to instruction `owner` (its near mark).
static void X_JumpToInstruction(int cc, int t, int owner) {
  if (cc && xc.headsOn && t > xc.ip && t < xc.count && xc.heads[t].single) {
    for (xSnapshot_t &k : xc.snapshots) {
      if (k.target >= 0) continue;
      k.target = t;
      memcpy(k.rxVarBase, xc.rxVarBase, sizeof(k.rxVarBase));
      memcpy(k.rxVarDisp, xc.rxVarDisp, sizeof(k.rxVarDisp));
      memcpy(k.sxVarBase, xc.sxVarBase, sizeof(k.sxVarBase));
      memcpy(k.sxVarDisp, xc.sxVarDisp, sizeof(k.sxVarDisp));
      break;
    }
  }
  vmInstruction_t *o = &xc.ins[owner];
  const int longSize = cc ? 6 : 5;
  const bool known = t <= xc.ip || xc.pass > 0;  // offsets of later code come from the last pass
  int64_t dShort = (int64_t)xc.offs[t] - (xc.len + 2);
  bool shortForm;
  if (o->flags & VMF_NEAR_JUMP) {
    if (xc.pass >= 1 && known && !X_Fits8(dShort)) {
      o->flags &= (uint8_t)~VMF_NEAR_JUMP;
      xc.changes++;
      shortForm = false;
    } else {
      shortForm = true;
    }
  } else if (known && X_Fits8(dShort) && (xc.pass == 1 || (xc.pass == 0 && t <= xc.ip))) {
    o->flags |= VMF_NEAR_JUMP;
    xc.changes++;
    shortForm = true;
  } else {
    shortForm = false;
  }
  if (shortForm) {
    if (xc.out && !X_Fits8(dShort)) X_Internal("VM_CompileX86 error: %s", "bad jump size");
    X_Byte(cc ? cc - 0x10 : 0xEB);
    X_Byte((int)(dShort & 0xFF));
  } else {
    const int64_t d = (int64_t)xc.offs[t] - (xc.len + longSize);
    if (cc) {
      X_Byte(0x0F);
      X_Byte(cc);
    } else {
      X_Byte(0xE9);
    }
    X_D32((uint32_t)(int32_t)d);
  }
}

// ---------------------------------------------------------------------------------
// Registers and the operand-stack model

static const int x_rxOrder[6] = {R_AX, R_DX, R_CX, R_8, R_9, R_10};

static int X_ItemOffset(int k) { return 4 * k; }

static bool X_RxHeld(int r) {
  if (xc.rxLock[r]) return true;
  for (int k = 1; k <= xc.top; k++) {
    if (xc.items[k].type == IT_RX && xc.items[k].value == r) return true;
  }
  return false;
}
static bool X_SxHeld(int x) {
  if (xc.sxLock[x]) return true;
  for (int k = 1; k <= xc.top; k++) {
    if (xc.items[k].type == IT_SX && xc.items[k].value == x) return true;
  }
  return false;
}

// Writes item k to its slot in memory; a local address needs a scratch register.
static void X_SpillItem(int k, bool all);

static void X_SpillRegisterOwner(bool sse, int r) {
  for (int k = 1; k <= xc.top; k++) {
    if (xc.items[k].type == (sse ? IT_SX : IT_RX) && xc.items[k].value == r) X_SpillItem(k, false);
  }
}

// Register knowledge: dropped where control flow meets, for registers about to be
// written, and for variables a store may change.
static void X_ForgetAll(void) {
  memset(xc.rxVarBase, 0, sizeof(xc.rxVarBase));
  memset(xc.sxVarBase, 0, sizeof(xc.sxVarBase));
}
static void X_ForgetRx(int r) { xc.rxVarBase[r] = 0; }
static void X_ForgetSx(int x) { xc.sxVarBase[x] = 0; }
// A store of size bytes at [base + disp]: the two bases may name the same bytes (the
// program stack lives in the data segment), so the other base forgets everything.
static void X_ForgetRange(int base, int32_t disp, int size) {
  for (int r = 0; r < 16; r++) {
    if (!xc.rxVarBase[r]) continue;
    if (xc.rxVarBase[r] != base || (xc.rxVarDisp[r] < disp + size && disp < xc.rxVarDisp[r] + 4)) {
      xc.rxVarBase[r] = 0;
    }
  }
  for (int x = 0; x < 8; x++) {
    if (!xc.sxVarBase[x]) continue;
    if (xc.sxVarBase[x] != base || (xc.sxVarDisp[x] < disp + size && disp < xc.sxVarDisp[x] + 4)) {
      xc.sxVarBase[x] = 0;
    }
  }
}
static int X_FindVarRx(int base, int32_t disp) {
  for (int r : x_rxOrder) {
    if (xc.rxVarBase[r] == base && xc.rxVarDisp[r] == disp) return r;
  }
  return X_NO_REG;
}
static int X_FindVarSx(int base, int32_t disp) {
  for (int x = 0; x < 6; x++) {
    if (xc.sxVarBase[x] == base && xc.sxVarDisp[x] == disp) return x;
  }
  return X_NO_REG;
}

static int X_AllocRx(int forced) {
  if (forced != X_NO_REG) {
    if (xc.rxLock[forced]) X_Internal("%s: forced register R%i is already masked!", "alloc_rx", forced);
    X_SpillRegisterOwner(false, forced);
    xc.rxLock[forced]++;
    X_ForgetRx(forced);
    return forced;
  }
  for (int pass = 0; pass < 2; pass++) {
    for (int r : x_rxOrder) {
      if (!X_RxHeld(r) && (pass || !xc.rxVarBase[r])) {
        xc.rxLock[r]++;
        X_ForgetRx(r);
        return r;
      }
    }
  }
  // Nothing free: the lowest item held in a register goes to memory.
  for (int k = 1; k <= xc.top; k++) {
    if (xc.items[k].type == IT_RX && !xc.rxLock[xc.items[k].value]) {
      const int r = xc.items[k].value;
      X_SpillItem(k, false);
      xc.rxLock[r]++;
      X_ForgetRx(r);
      return r;
    }
  }
  X_Internal("%s: no free registers at ip %i, pref %x, opStack %i, mask %04x", "alloc_rx", xc.ip,
             forced, xc.top * 4, 0);
}

static int X_AllocSx(void) {
  for (int pass = 0; pass < 2; pass++) {
    for (int x = 0; x < 6; x++) {
      if (!X_SxHeld(x) && (pass || !xc.sxVarBase[x])) {
        xc.sxLock[x]++;
        X_ForgetSx(x);
        return x;
      }
    }
  }
  for (int k = 1; k <= xc.top; k++) {
    if (xc.items[k].type == IT_SX && !xc.sxLock[xc.items[k].value]) {
      const int x = xc.items[k].value;
      X_SpillItem(k, false);
      xc.sxLock[x]++;
      X_ForgetSx(x);
      return x;
    }
  }
  X_Internal("%s: no free registers at ip %i, pref %x, opStack %i, mask %04x", "alloc_sx", xc.ip,
             0, xc.top * 4, 0);
}

static void X_FreeRx(int r) {
  if (xc.rxLock[r] <= 0) X_Internal("%s: register R%i is already unmasked", "unmask_rx", r);
  xc.rxLock[r]--;
}
static void X_FreeSx(int x) {
  if (xc.sxLock[x] <= 0) X_Internal("%s: register S%i is already unmasked", "unmask_sx", x);
  xc.sxLock[x]--;
}

static void X_SpillItem(int k, bool all) {
  xItem_t *it = &xc.items[k];
  const xOperand_t slot = X_Mem(R_DI, X_ItemOffset(k));
  switch (it->type) {
    case IT_RX:
      X_Store32(slot, it->value);
      break;
    case IT_SX:
      X_MovssStore(slot, it->value);
      break;
    case IT_CONST:
      if (!all) return;
      X_StoreImm32(slot, it->value);
      break;
    case IT_LOCAL: {
      if (!all) return;
      it->type = IT_MEM;  // keeps the scratch allocation from spilling it again
      const int r = X_AllocRx(X_NO_REG);
      X_Op1(0x8D, false, r, X_Mem(R_SI, it->value));
      X_Store32(slot, r);
      X_FreeRx(r);
      break;
    }
    default:
      return;
  }
  it->type = IT_MEM;
  it->value = 0;
}

// Registers to memory (before calls); with all, constants and local addresses too
// (where control flow meets).
static void X_Flush(bool all) {
  for (int k = 1; k <= xc.top; k++) X_SpillItem(k, all);
}
// Before calls and where control flow meets: everything in memory, nothing known.
static void X_FlushForget(bool all) {
  X_Flush(all);
  X_ForgetAll();
}

// On a way into head t, with the operand stack already in memory: the registers the
// head relies on get their variables. The first pass only records what is known.
static void X_HeadFixup(int t, bool record) {
  if (!xc.headsOn || t < 0 || t >= xc.count || !xc.heads[t].ok) return;
  xHead_t *h = &xc.heads[t];
  if (xc.pass == 0) {
    if (record && h->rx < 0 && h->sx < 0) {
      for (int r : x_rxOrder) {
        if (r == R_AX || !xc.rxVarBase[r]) continue;
        h->rx = (int8_t)r;
        h->rxBase = (int8_t)xc.rxVarBase[r];
        h->rxDisp = xc.rxVarDisp[r];
        break;
      }
      for (int x = 0; x < 6; x++) {
        if (!xc.sxVarBase[x]) continue;
        h->sx = (int8_t)x;
        h->sxBase = (int8_t)xc.sxVarBase[x];
        h->sxDisp = xc.sxVarDisp[x];
        break;
      }
    }
    return;
  }
  if (h->rx >= 0 && !(xc.rxVarBase[h->rx] == h->rxBase && xc.rxVarDisp[h->rx] == h->rxDisp)) {
    X_Load32(h->rx, X_Mem(h->rxBase, h->rxDisp));
  }
  if (h->sx >= 0 && !(xc.sxVarBase[h->sx] == h->sxBase && xc.sxVarDisp[h->sx] == h->sxDisp)) {
    X_MovssLoad(h->sx, X_Mem(h->sxBase, h->sxDisp));
  }
}

static void X_PushItem(int type, int32_t value) {
  if (xc.top >= X_MAX_ITEMS) X_Internal("%s: opstack overflow - %i", "inc_opstack", xc.top * 4 + 4);
  xc.top++;
  xc.items[xc.top].type = type;
  xc.items[xc.top].value = value;
}
static void X_PushRx(int r) {
  X_PushItem(IT_RX, r);
  X_FreeRx(r);
}
static void X_PushSx(int x) {
  X_PushItem(IT_SX, x);
  X_FreeSx(x);
}
static xItem_t *X_Top(int below) {
  if (xc.top - below < 1) X_Internal("%s: bad opstack %i", "load_rx_opstack", (xc.top - below) * 4);
  return &xc.items[xc.top - below];
}
static xItem_t X_PopItem(void) {
  if (xc.top < 1) X_Internal("%s: opstack underflow - %i", "dec_opstack", xc.top * 4);
  return xc.items[xc.top--];
}

// Pops the top item into a general register that the caller now holds alone. Unless
// the caller only reads it, what the register was known to hold is forgotten.
static int X_PopRxUse(int forced, bool readOnly);
static int X_PopRx(int forced) { return X_PopRxUse(forced, false); }
static int X_PopRxRead(void) { return X_PopRxUse(X_NO_REG, true); }
static int X_PopRxUse(int forced, bool readOnly) {
  if (xc.top < 1) X_Internal("%s: opstack underflow - %i", "dec_opstack", xc.top * 4);
  const int k = xc.top;
  xItem_t it = xc.items[k];
  if (it.type == IT_RX) {
    xc.top--;
    if (forced == X_NO_REG || forced == it.value) {
      xc.rxLock[it.value]++;
      if (!readOnly) X_ForgetRx(it.value);
      return it.value;
    }
    xc.rxLock[it.value]++;  // keep it while the forced register is freed
    const int r = X_AllocRx(forced);
    X_MovRR(r, it.value);
    X_FreeRx(it.value);
    return r;
  }
  xc.top--;
  const int r = X_AllocRx(forced);
  switch (it.type) {
    case IT_SX:
      X_MovdRX(r, it.value);
      break;
    case IT_CONST:
      X_MovImm(r, it.value, false);
      break;
    case IT_LOCAL:
      X_Op1(0x8D, false, r, X_Mem(R_SI, it.value));
      break;
    default:
      X_Load32(r, X_Mem(R_DI, X_ItemOffset(k)));
      break;
  }
  return r;
}

static int X_PopSxUse(bool readOnly);
static int X_PopSx(void) { return X_PopSxUse(false); }
static int X_PopSxRead(void) { return X_PopSxUse(true); }
static int X_PopSxUse(bool readOnly) {
  if (xc.top < 1) X_Internal("%s: opstack underflow - %i", "dec_opstack", xc.top * 4);
  const int k = xc.top;
  xItem_t it = xc.items[k];
  xc.top--;
  if (it.type == IT_SX) {
    xc.sxLock[it.value]++;
    if (!readOnly) X_ForgetSx(it.value);
    return it.value;
  }
  if (it.type == IT_RX) {
    xc.rxLock[it.value]++;
    const int x = X_AllocSx();
    X_MovdXR(x, it.value);
    X_FreeRx(it.value);
    return x;
  }
  const int x = X_AllocSx();
  if (it.type == IT_CONST && it.value == 0) {
    X_Op2(0, 0x0F, 0x57, false, x, X_Reg(x));  // xorps
  } else if (it.type == IT_CONST || it.type == IT_LOCAL) {
    const int r = X_AllocRx(X_NO_REG);
    if (it.type == IT_CONST) {
      X_MovImm(r, it.value, false);
    } else {
      X_Op1(0x8D, false, r, X_Mem(R_SI, it.value));
    }
    X_MovdXR(x, r);
    X_FreeRx(r);
  } else {
    X_MovssLoad(x, X_Mem(R_DI, X_ItemOffset(k)));
  }
  return x;
}

// ---------------------------------------------------------------------------------
// Instruction selection

// The checker's own rule for an address known at compile time.
static bool X_KnownAddress(const xItem_t *it, int size) {
  if (it->type != IT_CONST && it->type != IT_LOCAL) return false;
  if (it->type == IT_LOCAL && xc.curProc < 0) return false;
  vmInstruction_t producer;
  memset(&producer, 0, sizeof(producer));
  producer.op = it->type == IT_CONST ? OP_CONST : OP_LOCAL;
  producer.value = it->value;
  return VM_KnownAddressInRange(&producer, size, xc.frame, xc.vm->exactDataLength);
}
static xOperand_t X_KnownOperand(const xItem_t *it) {
  return it->type == IT_CONST ? X_Mem(R_BX, it->value) : X_Mem(R_BP, it->value);
}

// A computed address in r: wrapped into the segment, or tested against it.
static void X_CheckAddress(int r, bool write) {
  if (xc.forceMask || !(xc.checks & 8)) {
    X_Op1(0x21, false, R_11, X_Reg(r));  // and r, r11d
    return;
  }
  X_Op1(0x39, false, R_11, X_Reg(r));  // cmp r, r11d
  X_JccTo(JCC_A, xc.faultStub[write ? XF_WRITE : XF_READ]);
}

static void X_BranchCount(void) {
  if (vm_branchLimit <= 0) return;
  // Only while fuzzing: every loop passes a jump target or a procedure entry.
  X_MovImm64(R_AX, (uint64_t)(uintptr_t)&x_branchBudget);
  X_Op1(0x83, false, 5, X_Mem(R_AX, 0));  // sub dword [rax], 1
  X_Byte(1);
  X_JccTo(JCC_L, xc.faultStub[XF_BRANCH]);
}

// Instruction ip + k, when it continues the straight line from ip (no jump lands on it).
static const vmInstruction_t *X_Next(int k) {
  const int i = xc.ip + k;
  return i < xc.count && !xc.ins[i].pad ? &xc.ins[i] : nullptr;
}
static void X_SkipNext(int k) {
  for (int n = 1; n <= k; n++) xc.offs[xc.ip + n] = xc.len;
  xc.ip += k;
}

static bool X_FoldLoad(xOperand_t m);

static void X_Load(int op) {
  const int size = op == OP_LOAD1 ? 1 : op == OP_LOAD2 ? 2 : 4;
  const vmInstruction_t *ins = &xc.ins[xc.ip];
  const vmInstruction_t *next = X_Next(1);
  const bool sext =
      next && ((op == OP_LOAD1 && next->op == OP_SEX8) || (op == OP_LOAD2 && next->op == OP_SEX16));
  xItem_t *t = X_Top(0);
  xOperand_t m;
  int addr = X_NO_REG;
  if (X_KnownAddress(t, size)) {
    m = X_KnownOperand(t);
    X_PopItem();
    if (op == OP_LOAD4) {
      // A copy already in a register saves the memory read.
      const bool isFloat = (ins->flags & VMF_FLOAT) != 0;
      const int have = isFloat ? X_FindVarSx(m.base, m.disp) : X_FindVarRx(m.base, m.disp);
      if (have != X_NO_REG) {
        if (isFloat) {
          if (X_SxHeld(have)) {
            const int x = X_AllocSx();
            X_Op2(0, 0x0F, 0x28, false, x, X_Reg(have));  // movaps
            xc.sxVarBase[x] = m.base;
            xc.sxVarDisp[x] = m.disp;
            X_PushSx(x);
          } else {
            X_PushItem(IT_SX, have);
          }
        } else if (X_RxHeld(have)) {
          const int r = X_AllocRx(X_NO_REG);
          X_MovRR(r, have);
          xc.rxVarBase[r] = m.base;
          xc.rxVarDisp[r] = m.disp;
          X_PushRx(r);
        } else {
          X_PushItem(IT_RX, have);
        }
        return;
      }
      if (!isFloat && X_FoldLoad(m)) return;
      if (isFloat) {
        const int x = X_AllocSx();
        X_MovssLoad(x, m);
        xc.sxVarBase[x] = m.base;
        xc.sxVarDisp[x] = m.disp;
        X_PushSx(x);
      } else {
        const int r = X_AllocRx(X_NO_REG);
        X_Load32(r, m);
        xc.rxVarBase[r] = m.base;
        xc.rxVarDisp[r] = m.disp;
        X_PushRx(r);
      }
      return;
    }
  } else {
    addr = X_PopRx(X_NO_REG);
    X_CheckAddress(addr, false);
    m = X_MemIdx(R_BX, addr, 1, 0);
  }
  if (op == OP_LOAD4 && (ins->flags & VMF_FLOAT)) {
    const int x = X_AllocSx();
    X_MovssLoad(x, m);
    if (addr != X_NO_REG) X_FreeRx(addr);
    X_PushSx(x);
    return;
  }
  int r = addr != X_NO_REG ? addr : X_AllocRx(X_NO_REG);
  if (op == OP_LOAD4) {
    X_Load32(r, m);
  } else if (op == OP_LOAD2) {
    X_Op2(0, 0x0F, sext ? 0xBF : 0xB7, false, r, m);
  } else {
    X_Op2(0, 0x0F, sext ? 0xBE : 0xB6, false, r, m);
  }
  X_PushRx(r);
  if (sext) X_SkipNext(1);
}

static void X_Store(int op) {
  const int size = op == OP_STORE1 ? 1 : op == OP_STORE2 ? 2 : 4;
  xItem_t *value = X_Top(0);
  xItem_t *address = X_Top(1);
  const bool known = X_KnownAddress(address, 1);
  int v = X_NO_REG;
  int vx = X_NO_REG;
  bool imm = false;
  int32_t c = 0;
  if (value->type == IT_CONST) {
    imm = true;
    c = value->value;
    X_PopItem();
  } else if (value->type == IT_SX && size == 4) {
    vx = X_PopSxRead();
  } else {
    v = X_PopRxRead();
  }
  xOperand_t m;
  int a = X_NO_REG;
  if (known) {
    m = X_KnownOperand(address);
    X_PopItem();
    X_ForgetRange(m.base, m.disp, size);
    if (size == 4 && v != X_NO_REG) {
      xc.rxVarBase[v] = m.base;
      xc.rxVarDisp[v] = m.disp;
    } else if (vx != X_NO_REG) {
      xc.sxVarBase[vx] = m.base;
      xc.sxVarDisp[vx] = m.disp;
    }
  } else {
    a = X_PopRx(X_NO_REG);
    X_CheckAddress(a, true);
    m = X_MemIdx(R_BX, a, 1, 0);
    X_ForgetAll();
  }
  if (imm) {
    if (size == 4) {
      X_StoreImm32(m, c);
    } else if (size == 2) {
      X_Byte(0x66);
      X_Op1(0xC7, false, 0, m);
      X_Byte(c & 0xFF);
      X_Byte((c >> 8) & 0xFF);
    } else {
      X_Op1(0xC6, false, 0, m);
      X_Byte(c & 0xFF);
    }
  } else if (vx != X_NO_REG) {
    X_MovssStore(m, vx);
    X_FreeSx(vx);
  } else {
    if (size == 4) {
      X_Store32(m, v);
    } else if (size == 2) {
      X_Byte(0x66);
      X_Op1(0x89, false, v, m);
    } else {
      const uint8_t o[1] = {0x88};
      X_Inst(0, false, true, o, 1, v, m);
    }
    X_FreeRx(v);
  }
  if (a != X_NO_REG) X_FreeRx(a);
}

// Group-1 ALU op between two registers: opcode of "op r/m32, r32". With m, the second
// operand is the word there, which the operation reads itself ("op r32, r/m32").
static void X_BinaryInt(int aluOp, int ext, const xOperand_t *m = nullptr) {
  if (m) {
    const int a = X_PopRx(X_NO_REG);
    X_Op1(aluOp + 2, false, a, *m);
    X_PushRx(a);
    return;
  }
  xItem_t *t = X_Top(0);
  if (t->type == IT_CONST && ext >= 0) {
    const int32_t c = X_PopItem().value;
    const int a = X_PopRx(X_NO_REG);
    X_AluImm(ext, false, a, c);
    X_PushRx(a);
    return;
  }
  const int b = X_PopRx(X_NO_REG);
  const int a = X_PopRx(X_NO_REG);
  X_Op1(aluOp, false, b, X_Reg(a));
  X_FreeRx(b);
  X_PushRx(a);
}

static void X_Multiply(const xOperand_t *m = nullptr) {
  if (m) {
    const int a = X_PopRx(X_NO_REG);
    X_Op2(0, 0x0F, 0xAF, false, a, *m);  // imul a, m
    X_PushRx(a);
    return;
  }
  xItem_t *t = X_Top(0);
  if (t->type == IT_CONST) {
    const int32_t c = X_PopItem().value;
    const int a = X_PopRx(X_NO_REG);
    if (X_Fits8(c)) {
      X_Op1(0x6B, false, a, X_Reg(a));
      X_Byte(c & 0xFF);
    } else {
      X_Op1(0x69, false, a, X_Reg(a));
      X_D32((uint32_t)c);
    }
    X_PushRx(a);
    return;
  }
  const int b = X_PopRx(X_NO_REG);
  const int a = X_PopRx(X_NO_REG);
  X_Op2(0, 0x0F, 0xAF, false, a, X_Reg(b));
  X_FreeRx(b);
  X_PushRx(a);
}

static void X_Shift(int ext) {
  xItem_t *t = X_Top(0);
  if (t->type == IT_CONST && t->value >= 0 && t->value <= 31) {
    const int32_t c = X_PopItem().value;
    const int a = X_PopRx(X_NO_REG);
    if (c) {
      X_Op1(0xC1, false, ext, X_Reg(a));
      X_Byte(c);
    }
    X_PushRx(a);
    return;
  }
  const int count = X_PopRx(R_CX);
  const int a = X_PopRx(X_NO_REG);
  X_Op1(0xD3, false, ext, X_Reg(a));
  X_FreeRx(count);
  X_PushRx(a);
}

static void X_Divide(int op) {
  const bool isSigned = op == OP_DIVI || op == OP_MODI;
  const bool remainder = op == OP_MODI || op == OP_MODU;
  const int dx = X_AllocRx(R_DX);
  int b = X_PopRx(X_NO_REG);
  if (b == R_AX) {
    const int nb = X_AllocRx(X_NO_REG);
    X_MovRR(nb, b);
    X_FreeRx(b);
    b = nb;
  }
  if (b == R_DX) X_Internal("%s: incorrect register setup, rx_mask=%04x", "VM_Compile", 0);
  const int a = X_PopRx(R_AX);
  if (isSigned) {
    X_Byte(0x99);  // cdq
  } else {
    X_Op1(0x31, false, R_DX, X_Reg(R_DX));
  }
  X_Op1(0xF7, false, isSigned ? 7 : 6, X_Reg(b));
  X_FreeRx(b);
  if (remainder) {
    X_FreeRx(a);
    X_PushRx(dx);
  } else {
    X_FreeRx(dx);
    X_PushRx(a);
  }
}

static void X_BinaryFloat(int opc) {
  const int b = X_PopSx();
  const int a = X_PopSx();
  X_Op2(0xF3, 0x0F, opc, false, a, X_Reg(b));
  X_FreeSx(b);
  X_PushSx(a);
}

// Adjusts rdi to the callee's window, which starts above the caller's highest item
// held in memory: constants and local addresses below a call live only in the model
// (results come back in eax), so the callee may reuse their slots.
// A window that moves up is tested once here, against the deepest procedure, for a
// call that enters module code: every procedure then starts with room for its own
// depth, and a window that stays where it is needs no test at all.
static void X_WindowShift(int n, bool forward, bool enters) {
  int m = n - 1;
  while (m > 0 && xc.items[m].type != IT_MEM) m--;
  if (m <= 0) return;
  if (forward && enters) {
    X_Op1(0x8D, true, R_DX, X_Mem(R_DI, 4 * m + xc.maxDepth));  // lea rdx, [rdi + shift + depth]
    X_Op1(0x39, true, R_15, X_Reg(R_DX));                       // cmp rdx, r15
    X_JccTo(JCC_A, xc.faultStub[XF_OPSTACK]);
  }
  X_AluImm(forward ? 0 : 5, true, R_DI, 4 * m);
}

static bool X_HasSse41(void) { return (com_cpuFeatures & CPU_SSE41) != 0; }

const char *VM_SystemCallCopyForm(void) { return X_HasSse41() ? "SSE4.1" : "SSE2"; }
static const int x_intCond[10] = {JCC_E, JCC_NE, JCC_L, JCC_LE, JCC_G, JCC_GE,
                                  JCC_B, JCC_BE, JCC_A, JCC_AE};

// A procedure that starts by comparing one of its arguments with a constant and, on one
// side, returns an argument or a constant at once: the leaves of a recursion.
typedef struct {
  int cc;           // the jump condition that leads to the full call
  int32_t test;     // the tested word, at rbp + test in the caller's frame
  int32_t limit;    // the constant it is compared with
  bool leafConst;   // the leaf returns leafValue itself, else the word at rbp + leafValue
  int32_t leafValue;
  int body;         // where the test jumps when the leaf falls through, else -1
} xLeaf_t;

// The caller's side of the callee's frame: callee local a is the caller's rbp + a - f.
// Only words at or above the caller's own programStack qualify, which the caller's
// entry test already covers, so reading them before the callee's test is safe.
static bool X_LeafWord(int32_t local, int32_t frame, int32_t *callerDisp) {
  vmInstruction_t producer;
  memset(&producer, 0, sizeof(producer));
  producer.op = OP_LOCAL;
  producer.value = local;
  if (local < frame || !VM_KnownAddressInRange(&producer, 4, frame, xc.vm->exactDataLength)) {
    return false;
  }
  *callerDisp = local - frame;
  return true;
}

static bool X_LeafShape(int target, xLeaf_t *leaf) {
  const vmInstruction_t *b = xc.ins;
  const int f = b[target].value;
  if (target + 6 >= xc.count || b[target + 1].op != OP_LOCAL || b[target + 2].op != OP_LOAD4 ||
      b[target + 3].op != OP_CONST || b[target + 4].op < OP_EQ || b[target + 4].op > OP_GEU) {
    return false;
  }
  // The entry test the leaf path repeats must fit one compare with an immediate.
  if ((int64_t)xc.vm->stackBottom + f > INT32_MAX) return false;
  const vmInstruction_t *j = &b[target + 4];
  const int cc = x_intCond[j->op - OP_EQ];
  // The leaf is either where the test falls through to or where it jumps.
  int at;
  if (!X_LeafWord(b[target + 1].value, f, &leaf->test)) return false;
  leaf->limit = b[target + 3].value;
  const auto isLeaf = [&](int k) {
    if (k <= target || k + 2 >= xc.count) return false;
    if (b[k].op == OP_CONST && b[k + 1].op == OP_LEAVE && b[k + 1].value == f) return true;
    return b[k].op == OP_LOCAL && b[k + 1].op == OP_LOAD4 && b[k + 2].op == OP_LEAVE &&
           b[k + 2].value == f;
  };
  if (j->value == target + 5) return false;  // both ways lead on
  leaf->body = -1;
  if (isLeaf(target + 5)) {
    at = target + 5;
    leaf->cc = cc;
    leaf->body = j->value;
  } else if (j->value > target + 4 && j->value < xc.count && b[j->value].proc == target &&
             isLeaf(j->value)) {
    at = j->value;
    leaf->cc = cc ^ 1;  // x86 conditions come in pairs: the low bit negates
  } else {
    return false;
  }
  leaf->leafConst = b[at].op == OP_CONST;
  if (leaf->leafConst) {
    leaf->leafValue = b[at].value;
    return true;
  }
  return X_LeafWord(b[at].value, f, &leaf->leafValue);
}

// Tests the leaf case of the callee here and returns its value without the call; the
// callee's entry test of the program stack (and the fuzzing budget) is repeated for it,
// so the same recursion faults at the same depth. Ends with the call itself.
static void X_CallWithLeaf(int target, const xLeaf_t &leaf) {
  const int f = xc.ins[target].value;
  if (leaf.test == 8) {
    X_AluImm(7, false, X_ARG_REG, leaf.limit);  // cmp r9d, limit
  } else if (X_Fits8(leaf.limit)) {
    X_Op1(0x83, false, 7, X_Mem(R_BP, leaf.test));
    X_Byte(leaf.limit & 0xFF);
  } else {
    X_Op1(0x81, false, 7, X_Mem(R_BP, leaf.test));
    X_D32((uint32_t)leaf.limit);
  }
  X_Byte(leaf.cc - 0x10);  // to the full call
  const int toCall = xc.len;
  X_Byte(0);
  X_AluImm(7, false, R_SI, (int32_t)(xc.vm->stackBottom + f));  // cmp esi, stackBottom + f
  X_JccTo(JCC_L, xc.faultStub[XF_PSTACK]);
  X_BranchCount();
  if (leaf.leafConst) {
    X_MovImm(R_AX, leaf.leafValue, true);
  } else if (leaf.leafValue == 8) {
    X_MovRR(R_AX, X_ARG_REG);
  } else {
    X_Load32(R_AX, X_Mem(R_BP, leaf.leafValue));
  }
  X_Byte(0xEB);
  const int toDone = xc.len;
  X_Byte(0);
  X_Patch8(toCall, xc.len - (toCall + 1));
  // The test has been made: straight to the body where the callee has such an entry.
  const int32_t dest = leaf.body >= 0 && xc.alt[target] >= 0 ? xc.alt[target] : xc.offs[target];
  X_Byte(0xE8);
  X_D32((uint32_t)(int32_t)(dest - (xc.len + 4)));
  X_Patch8(toDone, xc.len - (toDone + 1));
}

static void X_SystemCall(int narrowPairs, bool inPlace);

// How many of the 16 words' pairs a system call from a procedure with this frame reads
// one word at a time: those holding a word of its own frame, which it may have just
// stored. The rest lie in its callers' frames.
static int X_NarrowPairs(int frame) {
  const int words = (frame - 4) / 4;  // words of the frame at [4 + 4k]
  return words < 2 ? 1 : words >= 16 ? 8 : (words + 1) / 2;
}

static void X_Call(void) {
  xItem_t *t = X_Top(0);
  if (t->type == IT_CONST && t->value >= 0 && t->value < xc.count &&
      xc.ins[t->value].op == OP_ENTER) {
    const int target = X_PopItem().value;
    const bool argInReg = xc.rxVarBase[X_ARG_REG] == R_BP && xc.rxVarDisp[X_ARG_REG] == 8;
    X_FlushForget(false);
    if (!argInReg) X_Load32(X_ARG_REG, X_Mem(R_BP, 8));
    const int n = xc.top + 1;
    X_WindowShift(n, true, true);
    xLeaf_t leaf;
    if (X_LeafShape(target, &leaf)) {
      X_CallWithLeaf(target, leaf);
    } else {
      X_Byte(0xE8);
      X_D32((uint32_t)(int32_t)(xc.offs[target] - (xc.len + 4)));
    }
    X_WindowShift(n, false, false);
    X_PushItem(IT_RX, R_AX);  // in eax
    return;
  }
  if (t->type == IT_CONST && t->value < 0) {
    const int32_t num = ~t->value;  // -t - 1, without overflow
    const int slot = xc.vm->index;
    int round = -1;  // roundss mode: 1 toward -inf, 2 toward +inf
    if (X_HasSse41()) {
      if ((slot == 0 && num == 110) || (slot != 0 && num == 107)) round = 9;
      if ((slot == 0 && num == 111) || (slot != 0 && num == 108)) round = 10;
    }
    if (num == 106 || round >= 0) {
      X_PopItem();
      const int x = X_AllocSx();
      if (num == 106) {
        X_Op2(0xF3, 0x0F, 0x51, false, x, X_Mem(R_BP, 8));  // sqrtss
      } else {
        const uint8_t o[3] = {0x0F, 0x3A, 0x0A};  // roundss
        X_Inst(0x66, false, false, o, 3, x, X_Mem(R_BP, 8));
        X_Byte(round);
      }
      X_PushSx(x);
      return;
    }
    X_PopItem();
    X_FlushForget(false);
    const int n = xc.top + 1;
    X_MovImm(R_AX, num, true);
    X_WindowShift(n, true, false);
    X_SystemCall(X_NarrowPairs(xc.frame), true);
    X_WindowShift(n, false, false);
    X_PushItem(IT_RX, R_AX);  // in eax
    return;
  }
  const int r = X_PopRx(R_AX);
  X_FlushForget(false);
  const int n = xc.top + 1;
  X_WindowShift(n, true, false);  // the call routine tests the window of what it enters
  X_CallTo(xc.callRoutine);
  X_WindowShift(n, false, false);
  X_FreeRx(r);
  X_PushItem(IT_RX, R_AX);  // in eax
}

static void X_Jump(void) {
  const vmInstruction_t *ins = &xc.ins[xc.ip];
  const bool isStatic = xc.ip > 0 && xc.ins[xc.ip - 1].op == OP_CONST &&
                        xc.ins[xc.ip - 1].value == ins->value;
  xItem_t *t = X_Top(0);
  if (t->type == IT_CONST && isStatic && t->value == ins->value) {
    X_PopItem();
    X_Flush(true);
    X_HeadFixup(ins->value, true);
    X_ForgetAll();
    X_JumpToInstruction(0, ins->value, xc.ip);
    return;
  }
  const int r = X_PopRx(X_NO_REG);
  X_FlushForget(true);
  if (isStatic) {
    // A static jump reached from elsewhere with its target on the stack.
    X_AluImm(7, false, r, ins->value);
    X_JccTo(JCC_E, xc.offs[ins->value]);
  }
  const int proc = ins->proc;
  if (proc >= 0) {
    const int tmp = X_AllocRx(X_NO_REG);
    X_Op1(0x8D, false, tmp, X_Mem(r, -(proc + 1)));
    X_AluImm(7, false, tmp, xc.procEnd[proc] - proc - 1);
    X_JccTo(JCC_A, xc.faultStub[XF_INSIDE]);
    X_FreeRx(tmp);
  } else {
    X_AluImm(7, false, r, xc.count);
    X_JccTo(JCC_AE, xc.faultStub[XF_OUTSIDE]);
  }
  if (ins->opStack != 4) {
    // Computed-jump targets sit at depth 0; nothing else may be left below.
    X_JmpTo(xc.faultStub[XF_INSIDE]);
  } else {
    X_Op1(0xFF, false, 4, X_MemIdx(R_12, r, 8, 0));  // jmp [r12 + r*8]
  }
  X_FreeRx(r);
}

// With m, the second operand is the word there.
static void X_CompareInt(int cc, const xOperand_t *m = nullptr) {
  xItem_t *t = X_Top(0);
  if (m) {
    const int a = X_PopRxRead();
    X_Flush(true);
    X_Op1(0x3B, false, a, *m);  // cmp a, m
    X_FreeRx(a);
  } else if (t->type == IT_CONST) {
    const int32_t c = X_PopItem().value;
    const int a = X_PopRxRead();
    X_Flush(true);
    if (c == 0 && (cc == JCC_E || cc == JCC_NE)) {
      X_Op1(0x85, false, a, X_Reg(a));
    } else {
      X_AluImm(7, false, a, c);
    }
    X_FreeRx(a);
  } else {
    const int b = X_PopRxRead();
    const int a = X_PopRxRead();
    X_Flush(true);
    X_Op1(0x39, false, b, X_Reg(a));
    X_FreeRx(a);
    X_FreeRx(b);
  }
  X_JumpToInstruction(cc, xc.ins[xc.ip].value, xc.ip);
}

// A word at a known address m, in no register, that the next instruction combines with
// the value below it: that instruction reads it from memory. The result is not written
// back in place: a variable changed where it lies in memory makes each pass of a loop
// wait for the last one's store.
static bool X_FoldLoad(xOperand_t m) {
  const vmInstruction_t *n = X_Next(1);
  if (!n || xc.top < 1) return false;
  static const int aluOps[][2] = {{OP_ADD, 0x01}, {OP_SUB, 0x29}, {OP_BAND, 0x21}, {OP_BOR, 0x09}, {OP_BXOR, 0x31}};
  for (const auto &alu : aluOps) {
    if (n->op != alu[0]) continue;
    X_SkipNext(1);
    X_BinaryInt(alu[1], -1, &m);
    return true;
  }
  if (n->op == OP_MULI || n->op == OP_MULU) {
    X_SkipNext(1);
    X_Multiply(&m);
    return true;
  }
  if (n->op >= OP_EQ && n->op <= OP_GEU) {
    X_SkipNext(1);
    X_CompareInt(x_intCond[n->op - OP_EQ], &m);
    return true;
  }
  return false;
}

static void X_CompareFloat(int op) {
  const int b = X_PopSxRead();
  const int a = X_PopSxRead();
  X_Flush(true);
  X_Op2(0, 0x0F, (op == OP_EQF || op == OP_NEF) ? 0x2E : 0x2F, false, a, X_Reg(b));
  X_FreeSx(a);
  X_FreeSx(b);
  static const int ccs[6] = {JCC_E, JCC_NE, JCC_B, JCC_BE, JCC_A, JCC_AE};
  const int cc = ccs[op - OP_EQF];
  const int t = xc.ins[xc.ip].value;
  if (op == OP_EQF || op == OP_LTF || op == OP_LEF) {
    // Unordered sets ZF and CF: skip the jump so that no comparison with NaN is taken.
    X_Byte(0x7A);
    const int at = xc.len;
    X_Byte(0);
    X_JumpToInstruction(cc, t, xc.ip);
    const int skip = xc.len - at - 1;
    X_Patch8(at, skip);
    return;
  }
  X_JumpToInstruction(cc, t, xc.ip);
}

// The straight copy of n bytes (a multiple of 4) from [rbx + src + k] to
// [rbx + dst + k], in increasing address order, 16 bytes at a time through xmm7 (the
// model never allocates it). Each piece is read before it is written, so the result
// is that of the word-by-word upward copy whenever dst does not lie inside the source.
static void X_StraightCopy(int dstBase, int dst, int srcBase, int src, int32_t dDisp,
                           int32_t sDisp, uint32_t n) {
  uint32_t k = 0;
  for (; k + 16 <= n; k += 16) {
    X_Op2(0xF3, 0x0F, 0x6F, false, 7, X_MemIdxOpt(srcBase, src, sDisp + (int32_t)k));  // movdqu
    X_Op2(0xF3, 0x0F, 0x7F, false, 7, X_MemIdxOpt(dstBase, dst, dDisp + (int32_t)k));
  }
  if (k + 8 <= n) {
    X_Op2(0xF3, 0x0F, 0x7E, false, 7, X_MemIdxOpt(srcBase, src, sDisp + (int32_t)k));  // movq
    X_Op2(0x66, 0x0F, 0xD6, false, 7, X_MemIdxOpt(dstBase, dst, dDisp + (int32_t)k));
    k += 8;
  }
  if (k + 4 <= n) {
    X_Op2(0x66, 0x0F, 0x6E, false, 7, X_MemIdxOpt(srcBase, src, sDisp + (int32_t)k));  // movd
    X_Op2(0x66, 0x0F, 0x7E, false, 7, X_MemIdxOpt(dstBase, dst, dDisp + (int32_t)k));
  }
}

// Whole words only, as the shared routine copies them. Record-sized copies are checked
// once and moved inline; larger ones go through the shared routine.
static void X_BlockCopy(uint32_t n) {
  const uint32_t mask = xc.vm->dataMask;
  xItem_t *s = X_Top(0);
  xItem_t *d = X_Top(1);
  if (n == 0) {
    X_PopItem();
    X_PopItem();
    return;
  }
  const bool smallCopy = n <= X_INLINE_COPY && mask <= 0x7FFFFFFFu;
  if (smallCopy && s->type == IT_CONST && d->type == IT_CONST) {
    // Both ends known: masked and tested here, nothing left to test at run time.
    const uint32_t sa = (uint32_t)s->value & mask, da = (uint32_t)d->value & mask;
    if (sa + n <= mask + 1 && da + n <= mask + 1 && da - sa >= n) {
      X_PopItem();
      X_PopItem();
      X_StraightCopy(R_BX, -1, R_BX, -1, (int32_t)da, (int32_t)sa, n);
      X_ForgetAll();
      return;
    }
  }
  if (!smallCopy) {
    const int src = X_PopRx(R_DX);
    const int dst = X_PopRx(R_AX);
    const int cx = X_AllocRx(R_CX);
    X_MovImm(R_CX, (int32_t)(n / 4), true);
    X_CallTo(xc.blockCopy);
    X_ForgetAll();
    X_FreeRx(cx);
    X_FreeRx(dst);
    X_FreeRx(src);
    return;
  }
  const int src = X_PopRx(X_NO_REG);
  const int dst = X_PopRx(X_NO_REG);
  const int t = X_AllocRx(X_NO_REG);
  // Masked whatever vm_rtChecks says, then both ends tested against the segment.
  X_Op1(0x21, false, R_11, X_Reg(dst));                       // and dst, r11d
  X_Op1(0x21, false, R_11, X_Reg(src));                       // and src, r11d
  X_Op1(0x8D, false, t, X_Mem(dst, (int32_t)n - 1));          // lea t, [dst + n - 1]
  X_Op1(0x39, false, R_11, X_Reg(t));                         // cmp t, r11d
  X_JccTo(JCC_A, xc.faultStub[XF_BLOCK]);
  X_Op1(0x8D, false, t, X_Mem(src, (int32_t)n - 1));
  X_Op1(0x39, false, R_11, X_Reg(t));
  X_JccTo(JCC_A, xc.faultStub[XF_BLOCK]);
  // A destination inside the source (dst - src < n) takes the word-by-word copy.
  X_MovRR(t, dst);
  X_Op1(0x29, false, src, X_Reg(t));                          // sub t, src
  X_AluImm(7, false, t, (int32_t)n);
  X_Byte(JCC_AE - 0x10);  // jae: the straight copy
  const int skip = xc.len;
  X_Byte(0);
  X_Push(R_SI);
  X_Push(R_DI);
  X_Push(R_CX);
  X_Op1(0x8D, true, R_SI, X_MemIdx(R_BX, src, 1, 0));
  X_Op1(0x8D, true, R_DI, X_MemIdx(R_BX, dst, 1, 0));
  X_MovImm(R_CX, (int32_t)(n / 4), true);
  X_Byte(0xF3);
  X_Byte(0xA5);  // rep movsd
  X_Pop(R_CX);
  X_Pop(R_DI);
  X_Pop(R_SI);
  X_Byte(0xE9);  // jmp over the straight copy
  const int over = xc.len;
  X_D32(0);
  X_Patch8(skip, xc.len - (skip + 1));
  X_StraightCopy(R_BX, dst, R_BX, src, 0, 0, n);
  X_Patch32(over, xc.len - (over + 4));
  X_ForgetAll();
  X_FreeRx(t);
  X_FreeRx(dst);
  X_FreeRx(src);
}

// A procedure's frame: rbp saved, the program stack moved and tested, rbp at the frame.
static void X_Frame(int32_t frame) {
  X_Push(R_BP);
  X_AluImm(5, false, R_SI, frame);  // sub esi, frame
  X_BranchCount();
  // The test stays whatever vm_rtChecks says: without it the program stack could leave
  // the data segment. The operand-stack window is tested where a call moves it.
  X_Op1(0x39, false, R_14, X_Reg(R_SI));  // cmp esi, r14d
  X_JccTo(JCC_L, xc.faultStub[XF_PSTACK]);
  X_Op1(0x8D, true, R_BP, X_MemIdx(R_BX, R_SI, 1, 0));  // lea rbp, [rbx + rsi]
}

static void X_Enter(int i) {
  vmInstruction_t *ins = &xc.ins[i];
  while (xc.len & 15) X_Byte(0x90);
  xc.offs[i] = xc.len;
  xc.curProc = i;
  xc.frame = ins->value;
  xc.top = 0;
  X_ForgetAll();
  if (i + 2 < xc.count && xc.ins[i + 1].op == OP_PUSH && xc.ins[i + 2].op == OP_LEAVE &&
      !xc.ins[i + 1].pad && !xc.ins[i + 2].pad) {
    // A procedure that only returns: its result is the PUSH's zero.
    X_StoreImm32(X_Mem(R_DI, 4), 0);
    X_MovImm(R_AX, 0, true);
    X_Ret();
    xc.offs[i + 1] = xc.len;
    xc.offs[i + 2] = xc.len;
    xc.ip = i + 2;
    return;
  }
  // Only rbp is saved: esi comes back by adding the frame at OP_LEAVE (the checker
  // makes both values equal), and one push keeps the native stack at the same 16-byte
  // phase in every procedure body, which the system-call stub relies on.
  X_Frame(ins->value);
  // Every way in (direct and computed calls, the entry code) brings the first argument.
  xc.rxVarBase[X_ARG_REG] = R_BP;
  xc.rxVarDisp[X_ARG_REG] = ins->value + 8;
}

static void X_Leave(void) {
  if (xc.top != 1) X_Internal("%s: opStack corrupted on OP_LEAVE", "VM_Compile");
  const xItem_t result = xc.items[1];
  // The result goes back in eax only: the caller's model holds it there, and the entry
  // code writes the outermost one to its slot.
  if (result.type == IT_RX) {
    X_MovRR(R_AX, result.value);
  } else if (result.type == IT_SX) {
    X_MovdRX(R_AX, result.value);
  } else if (result.type == IT_CONST) {
    X_MovImm(R_AX, result.value, true);
  } else if (result.type == IT_LOCAL) {
    X_Op1(0x8D, false, R_AX, X_Mem(R_SI, result.value));
  } else {
    X_Load32(R_AX, X_Mem(R_DI, 4));
  }
  X_ForgetAll();
  xc.top = 0;
  X_AluImm(0, false, R_SI, xc.frame);  // add esi, frame
  X_Pop(R_BP);
  X_Ret();
}

// The second entry of a procedure with a leaf, just before its body: the frame and the
// entry tests as X_Enter makes them, then the registers the body expects from its test
// (the first argument arrives in its register either way).
static void X_AltEntry(int e) {
  const int32_t f = xc.ins[e].value;
  while (xc.len & 15) X_Byte(0x90);  // nothing falls in here
  xc.alt[e] = xc.len;
  X_Frame(f);
  for (int r : x_rxOrder) {
    if (!xc.rxVarBase[r]) continue;
    if (r == X_ARG_REG && xc.rxVarBase[r] == R_BP && xc.rxVarDisp[r] == f + 8) continue;
    X_Load32(r, X_Mem(xc.rxVarBase[r], xc.rxVarDisp[r]));
  }
  for (int x = 0; x < 6; x++) {
    if (xc.sxVarBase[x]) X_MovssLoad(x, X_Mem(xc.sxVarBase[x], xc.sxVarDisp[x]));
  }
}

// Whether the call this OP_ARG is for, further on the same straight line, is a system
// call, which reads its arguments from the frame only.
static bool X_ArgForSystemCall(void) {
  for (int k = 1; k < 64; k++) {
    const vmInstruction_t *n = X_Next(k);
    if (!n || n->op == OP_JUMP || n->op == OP_LEAVE || (vm_opInfo[n->op].flags & VMOPF_COND)) {
      return false;
    }
    if (n->op == OP_CALL) {
      const vmInstruction_t *c = X_Next(k - 1);
      return c && c->op == OP_CONST && c->value < 0;
    }
  }
  return false;
}

static void X_Instruction(void) {
  vmInstruction_t *ins = &xc.ins[xc.ip];
  const int op = ins->op;
  if (op == OP_ENTER) {
    X_Enter(xc.ip);
    return;
  }
  if (ins->pad) {
    X_Flush(true);
    X_HeadFixup(xc.ip, false);
    X_ForgetAll();
    for (xSnapshot_t &k : xc.snapshots) {
      if (k.target != xc.ip) continue;
      memcpy(xc.rxVarBase, k.rxVarBase, sizeof(k.rxVarBase));
      memcpy(xc.rxVarDisp, k.rxVarDisp, sizeof(k.rxVarDisp));
      memcpy(xc.sxVarBase, k.sxVarBase, sizeof(k.sxVarBase));
      memcpy(xc.sxVarDisp, k.sxVarDisp, sizeof(k.sxVarDisp));
      k.target = -1;
    }
    if (xc.alt[xc.ip] >= 0 && xc.top == 0 && !(xc.headsOn && xc.heads[xc.ip].ok)) {
      X_AltEntry(xc.alt[xc.ip]);
    }
    xc.offs[xc.ip] = xc.len;
    // Every path arrives with the operand stack in memory.
    xc.top = ins->opStack / 4;
    for (int k = 1; k <= xc.top; k++) xc.items[k].type = IT_MEM;
    const xHead_t *h = xc.headsOn ? &xc.heads[xc.ip] : nullptr;
    if (h && h->ok && xc.pass > 0) {
      if (h->rx >= 0) {
        xc.rxVarBase[h->rx] = h->rxBase;
        xc.rxVarDisp[h->rx] = h->rxDisp;
      }
      if (h->sx >= 0) {
        xc.sxVarBase[h->sx] = h->sxBase;
        xc.sxVarDisp[h->sx] = h->sxDisp;
      }
    }
    X_BranchCount();
  } else {
    xc.offs[xc.ip] = xc.len;
  }
  if (xc.top != ins->opStack / 4) {
    X_Internal("%s: bad opstack %i at %i (model %i)", "VM_Compile", ins->opStack, xc.ip, xc.top * 4);
  }
  switch (op) {
    case OP_UNDEF: case OP_IGNORE: case OP_BREAK:
      break;
    case OP_LEAVE:
      X_Leave();
      break;
    case OP_CALL:
      X_Call();
      break;
    case OP_PUSH:
      X_PushItem(IT_CONST, 0);
      break;
    case OP_POP: {
      xItem_t it = X_PopItem();
      (void)it;
      break;
    }
    case OP_CONST:
      X_PushItem(IT_CONST, ins->value);
      break;
    case OP_LOCAL:
      X_PushItem(IT_LOCAL, ins->value);
      break;
    case OP_JUMP:
      X_Jump();
      break;
    case OP_EQ: X_CompareInt(JCC_E); break;
    case OP_NE: X_CompareInt(JCC_NE); break;
    case OP_LTI: X_CompareInt(JCC_L); break;
    case OP_LEI: X_CompareInt(JCC_LE); break;
    case OP_GTI: X_CompareInt(JCC_G); break;
    case OP_GEI: X_CompareInt(JCC_GE); break;
    case OP_LTU: X_CompareInt(JCC_B); break;
    case OP_LEU: X_CompareInt(JCC_BE); break;
    case OP_GTU: X_CompareInt(JCC_A); break;
    case OP_GEU: X_CompareInt(JCC_AE); break;
    case OP_EQF: case OP_NEF: case OP_LTF: case OP_LEF: case OP_GTF: case OP_GEF:
      X_CompareFloat(op);
      break;
    case OP_LOAD1: case OP_LOAD2: case OP_LOAD4:
      X_Load(op);
      break;
    case OP_STORE1: case OP_STORE2: case OP_STORE4:
      X_Store(op);
      break;
    case OP_ARG: {
      const xOperand_t m = X_Mem(R_BP, ins->value);
      xItem_t *t = X_Top(0);
      X_ForgetRange(R_BP, ins->value, 4);
      if (t->type == IT_CONST) {
        X_StoreImm32(m, X_PopItem().value);
      } else if (t->type == IT_SX) {
        const int x = X_PopSxRead();
        X_MovssStore(m, x);
        X_FreeSx(x);
      } else {
        const int r = X_PopRxRead();
        X_Store32(m, r);
        if (ins->value == 8 && (r == X_ARG_REG || !X_RxHeld(X_ARG_REG)) && !X_ArgForSystemCall()) {
          // The first argument also goes in the register a callee finds it in.
          X_MovRR(X_ARG_REG, r);
          xc.rxVarBase[X_ARG_REG] = R_BP;
          xc.rxVarDisp[X_ARG_REG] = 8;
        }
        X_FreeRx(r);
      }
      break;
    }
    case OP_BLOCK_COPY:
      X_BlockCopy((uint32_t)ins->value & ~3u);
      break;
    case OP_SEX8: case OP_SEX16: {
      const int r = X_PopRx(X_NO_REG);
      X_Op2(0, 0x0F, op == OP_SEX8 ? 0xBE : 0xBF, false, r, X_Reg(r));
      X_PushRx(r);
      break;
    }
    case OP_NEGI: case OP_BCOM: {
      const int r = X_PopRx(X_NO_REG);
      X_Op1(0xF7, false, op == OP_NEGI ? 3 : 2, X_Reg(r));
      X_PushRx(r);
      break;
    }
    case OP_ADD: {
      const vmInstruction_t *n1 = X_Next(1);
      const vmInstruction_t *n2 = X_Next(2);
      if (X_Top(0)->type != IT_CONST && n1 && n2 && n1->op == OP_CONST && n2->op == OP_ADD) {
        // a + b + c in one lea.
        const int b = X_PopRx(X_NO_REG);
        const int a = X_PopRx(X_NO_REG);
        X_Op1(0x8D, false, a, X_MemIdx(a, b, 1, n1->value));
        X_FreeRx(b);
        X_PushRx(a);
        X_SkipNext(2);
        break;
      }
      X_BinaryInt(0x01, 0);
      break;
    }
    case OP_SUB: X_BinaryInt(0x29, 5); break;
    case OP_BAND: {
      const vmInstruction_t *n1 = X_Next(1);
      const vmInstruction_t *n2 = X_Next(2);
      if (X_Top(0)->type == IT_CONST && n1 && n2 && n1->op == OP_CONST && n1->value == 0 &&
          (n2->op == OP_EQ || n2->op == OP_NE)) {
        // (a & c) compared with 0: one test and the jump.
        const int32_t c = X_PopItem().value;
        const int a = X_PopRxRead();
        X_Flush(true);
        X_SkipNext(2);
        X_Op1(0xF7, false, 0, X_Reg(a));  // test a, imm32
        X_D32((uint32_t)c);
        X_FreeRx(a);
        X_JumpToInstruction(n2->op == OP_EQ ? JCC_E : JCC_NE, n2->value, xc.ip);
        break;
      }
      X_BinaryInt(0x21, 4);
      break;
    }
    case OP_BOR: X_BinaryInt(0x09, 1); break;
    case OP_BXOR: X_BinaryInt(0x31, 6); break;
    case OP_MULI: case OP_MULU: X_Multiply(); break;
    case OP_DIVI: case OP_DIVU: case OP_MODI: case OP_MODU:
      X_Divide(op);
      break;
    case OP_LSH: X_Shift(4); break;
    case OP_RSHI: X_Shift(7); break;
    case OP_RSHU: X_Shift(5); break;
    case OP_NEGF: {
      const int x = X_PopSx();
      const int z = X_AllocSx();
      X_Op2(0, 0x0F, 0x57, false, z, X_Reg(z));        // xorps z, z
      X_Op2(0xF3, 0x0F, 0x5C, false, z, X_Reg(x));     // subss z, x
      X_FreeSx(x);
      X_PushSx(z);
      break;
    }
    case OP_ADDF: X_BinaryFloat(0x58); break;
    case OP_SUBF: X_BinaryFloat(0x5C); break;
    case OP_MULF: X_BinaryFloat(0x59); break;
    case OP_DIVF: X_BinaryFloat(0x5E); break;
    case OP_CVIF: {
      const int r = X_PopRx(X_NO_REG);
      const int x = X_AllocSx();
      X_Op2(0, 0x0F, 0x57, false, x, X_Reg(x));  // no false dependency on the old value
      X_Op2(0xF3, 0x0F, 0x2A, false, x, X_Reg(r));
      X_FreeRx(r);
      X_PushSx(x);
      break;
    }
    case OP_CVFI: {
      const int x = X_PopSx();
      const int r = X_AllocRx(X_NO_REG);
      X_Op2(0xF3, 0x0F, 0x2C, false, r, X_Reg(x));
      X_FreeSx(x);
      X_PushRx(r);
      break;
    }
    default:
      X_Internal("VM_CompileX86: bad opcode %02X", op);
  }
}

// ---------------------------------------------------------------------------------
// Entry code, shared routines, fault stubs

static void X_EntryCode(void) {
  virtualMachine_t *vm = xc.vm;
  X_Push(R_BP);
  X_Push(R_BX);
  X_Push(R_12);
  X_Push(R_13);
  X_Push(R_14);
  X_Push(R_15);
  X_MovImm64(R_BX, (uint64_t)(uintptr_t)vm->dataBase);
  // The instruction-address table follows the code in the same block.
  X_MovImm64(R_12, (uint64_t)(uintptr_t)xc.out + (uint64_t)xc.tableOffset);
  X_MovImm(R_11, (int32_t)vm->dataMask, true);
  X_MovImm(R_14, vm->stackBottom, true);
  X_MovImm64(R_AX, (uint64_t)(uintptr_t)vm);
  if (SYS_JIT_NATIVE_ABI) {
    // The handler as the slot holds it when the call starts.
    X_Op1(0x8B, true, R_13, X_Mem(R_AX, (int32_t)offsetof(virtualMachine_t, systemCall)));
  } else {
    // The handler speaks the platform's convention: a bridge calls it.
    X_MovImm64(R_13, (uint64_t)(uintptr_t)X_SystemCallBridge);
  }
  X_Op1(0x8B, true, R_DI, X_Mem(R_AX, (int32_t)offsetof(virtualMachine_t, opStack)));
  X_Load32(R_SI, X_Mem(R_AX, (int32_t)offsetof(virtualMachine_t, programStack)));
  X_Op1(0x8D, true, R_15, X_Mem(R_DI, X_OPSTACK_LIMIT));
  X_Load32(X_ARG_REG, X_MemIdx(R_BX, R_SI, 1, 8));
  X_CallTo(xc.offs[0]);
  X_Store32(X_Mem(R_DI, 4), R_AX);  // the result word VM_CallCompiled reads
  X_MovImm64(R_AX, (uint64_t)(uintptr_t)vm);
  X_Store32(X_Mem(R_AX, (int32_t)offsetof(virtualMachine_t, programStack)), R_SI);
  X_Pop(R_15);
  X_Pop(R_14);
  X_Pop(R_13);
  X_Pop(R_12);
  X_Pop(R_BX);
  X_Pop(R_BP);
  X_Ret();
}

static void X_Pad(void) {
  while (xc.len & 3) X_Byte(0x90);
}

// A system call, number in eax: in place at a constant call site, where the code
// knows its procedure's frame (and saves a call and a return on every call), or as
// the stub the call routine goes to. Unlike the interpreter, it does not write the
// number into the frame's second word, which compiled calls leave unused.
// Procedure bodies run with the native stack 8 bytes off 16, the stub with it aligned;
// the frame aligns it: [rsp + 8] the saved rdi, [rsp + 16] the 16 arguments, 16-byte
// aligned. esi and r11d are rebuilt afterwards rather than saved.
static void X_SystemCall(int narrowPairs, bool inPlace) {
  virtualMachine_t *vm = xc.vm;
  const int frame = inPlace ? 152 : 144;
  X_AluImm(5, true, R_SP, frame);
  X_Op1(0x89, true, R_DI, X_Mem(R_SP, 8));
  // The number (from eax) and the 15 words, sign-extended in an SSE register and
  // stored several at once, as the number of stores bounds this copy. A word of the
  // procedure's own frame is read at its own size: the module may have just stored it,
  // and a wider load would miss the store forwarding. The callers' words, mostly
  // written before this procedure was entered, are read several to a load.
  const int narrow = 2 * narrowPairs;  // how many of the 16 are read one at a time
  const uint8_t pinsrd[3] = {0x0F, 0x3A, 0x22};
  const uint8_t pmovsxdq[3] = {0x0F, 0x38, 0x25};
  const auto wordOperand = [](int k) { return k ? X_Mem(R_BP, 4 + 4 * k) : X_Reg(R_AX); };
  if (X_HasSse41()) {
    // Two to a store: four instructions a pair instead of seven. The 16-byte stores
    // on the aligned frame never straddle a line or a page; a 32-byte form of four to
    // a store ran several times slower on some processors, for seconds at a time.
    for (int k = 0; k < 16; k += 2) {
      if (k < narrow) {
        X_Op2(0x66, 0x0F, 0x6E, false, 0, wordOperand(k));                  // movd xmm0, word k
        X_Inst(0x66, false, false, pinsrd, 3, 0, X_Mem(R_BP, 8 + 4 * k));  // pinsrd xmm0, [k + 1], 1
        X_Byte(1);
        X_Inst(0x66, false, false, pmovsxdq, 3, 0, X_Reg(0));               // pmovsxdq xmm0, xmm0
      } else {
        X_Inst(0x66, false, false, pmovsxdq, 3, 0, X_Mem(R_BP, 4 + 4 * k));  // pmovsxdq xmm0, [k]
      }
      X_Op2(0xF3, 0x0F, 0x7F, false, 0, X_Mem(R_SP, 16 + 8 * k));  // movdqu [args + k], xmm0
    }
  } else {
    for (int k = 0; k < 16; k += 2) {
      X_Op2(0x66, 0x0F, 0x6E, false, 0, wordOperand(k));              // movd xmm0, word k
      X_Op2(0x66, 0x0F, 0x6E, false, 1, X_Mem(R_BP, 8 + 4 * k));      // movd xmm1, [word k + 1]
      X_Op2(0x66, 0x0F, 0x62, false, 0, X_Reg(1));                     // punpckldq xmm0, xmm1
      X_Op2(0x66, 0x0F, 0x6F, false, 1, X_Reg(0));                     // movdqa xmm1, xmm0
      X_Op2(0x66, 0x0F, 0x72, false, 4, X_Reg(1));                     // psrad xmm1, 31
      X_Byte(31);
      X_Op2(0x66, 0x0F, 0x62, false, 0, X_Reg(1));                     // punpckldq xmm0, xmm1
      X_Op2(0xF3, 0x0F, 0x7F, false, 0, X_Mem(R_SP, 16 + 8 * k));     // movdqu [args + k], xmm0
    }
  }
  X_Op1(0x8D, false, R_AX, X_Mem(R_SI, -8));
  X_Byte(0xA3);  // mov [&vm->programStack], eax
  X_D64((uint64_t)(uintptr_t)&vm->programStack);
  X_Op1(0x8D, true, R_DI, X_Mem(R_SP, 16));
  X_Op1(0xFF, false, 2, X_Reg(R_13));  // call r13: the handler
  // Zero-extended, as the model keeps words: a computed address is used whole.
  X_Op1(0x89, false, R_AX, X_Reg(R_AX));  // mov eax, eax
  X_Op1(0x8B, true, R_DI, X_Mem(R_SP, 8));
  X_MovImm(R_11, (int32_t)vm->dataMask, false);
  X_MovRR(R_SI, R_BP);                    // esi = ebp - ebx: the frame's programStack
  X_Op1(0x29, false, R_BX, X_Reg(R_SI));
  X_AluImm(0, true, R_SP, frame);
  if (!inPlace) X_Ret();
}

static void X_SharedRoutines(void) {
  // Call routine: target in eax, rdi at the callee's window.
  X_Pad();
  xc.callRoutine = xc.len;
  X_Op1(0x85, false, R_AX, X_Reg(R_AX));  // test eax, eax
  X_Byte(0x0F);
  X_Byte(JCC_L);
  const int toSys = xc.len;
  X_D32(0);
  // Computed call targets are range-tested whatever vm_rtChecks says: the table has
  // no more entries.
  X_AluImm(7, false, R_AX, xc.count);
  X_JccTo(JCC_AE, xc.faultStub[XF_OUTSIDE]);
  X_Op1(0x8D, true, R_DX, X_Mem(R_DI, xc.maxDepth));  // lea rdx, [rdi + depth]
  X_Op1(0x39, true, R_15, X_Reg(R_DX));               // cmp rdx, r15
  X_JccTo(JCC_A, xc.faultStub[XF_OPSTACK]);
  X_Load32(X_ARG_REG, X_Mem(R_BP, 8));
  // The second table: procedure entries only.
  X_Op1(0xFF, false, 4, X_MemIdx(R_12, R_AX, 8, 8 * xc.count));  // jmp [r12 + rax*8 + 8n]
  X_Patch32(toSys, xc.len - (toSys + 4));
  X_Op1(0xF7, false, 2, X_Reg(R_AX));  // not eax
  X_SystemCall(8, false);  // computed calls: the caller's frame is not known here

  // Block copy: destination eax, source edx, ecx words. Both ranges are masked and
  // tested whatever vm_rtChecks says.
  X_Pad();
  xc.blockCopy = xc.len;
  X_Push(R_SI);
  X_Push(R_DI);
  X_Op1(0x21, false, R_11, X_Reg(R_AX));
  X_Op1(0x21, false, R_11, X_Reg(R_DX));
  X_Op1(0x8D, true, R_SI, X_Mem(R_11, 1));                // rsi = size
  X_Op1(0x8D, true, R_DI, X_MemIdx(R_AX, R_CX, 4, 0));    // rdi = dst + bytes
  X_Op1(0x39, true, R_SI, X_Reg(R_DI));                   // cmp rdi, rsi
  X_JccTo(JCC_A, xc.faultStub[XF_BLOCK]);
  X_Op1(0x8D, true, R_DI, X_MemIdx(R_DX, R_CX, 4, 0));
  X_Op1(0x39, true, R_SI, X_Reg(R_DI));
  X_JccTo(JCC_A, xc.faultStub[XF_BLOCK]);
  X_Op1(0x8D, true, R_DI, X_MemIdx(R_BX, R_AX, 1, 0));
  X_Op1(0x8D, true, R_SI, X_MemIdx(R_BX, R_DX, 1, 0));
  X_Byte(0xF3);
  X_Byte(0xA5);  // rep movsd
  X_Pop(R_DI);
  X_Pop(R_SI);
  X_Ret();

  for (int f = 0; f < XF_COUNT; f++) {
    X_Pad();
    xc.faultStub[f] = xc.len;
    X_AluImm(4, true, R_SP, -16);
    X_MovImm64(R_AX, (uint64_t)(uintptr_t)x_faultFuncs[f]);
    X_Op1(0xFF, false, 2, X_Reg(R_AX));
  }
  while (xc.len & 7) X_Byte(0x90);
}

static void X_Pass(void) {
  for (xSnapshot_t &k : xc.snapshots) k.target = -1;
  xc.len = 0;
  xc.changes = 0;
  xc.curProc = -1;
  xc.frame = 0;
  xc.top = 0;
  memset(xc.rxLock, 0, sizeof(xc.rxLock));
  memset(xc.sxLock, 0, sizeof(xc.sxLock));
  X_EntryCode();
  for (xc.ip = 0; xc.ip < xc.count; xc.ip++) {
    X_Instruction();
  }
  // Nothing runs on past the last instruction into the shared routines.
  X_JmpTo(xc.faultStub[XF_OUTSIDE]);
  X_SharedRoutines();
  xc.tableOffset = xc.len;
}

static void VM_X86_Destroy(virtualMachine_t *vm) {
  if (vm->codeBase) {
    Sys_RemoveModuleCodeBlock(vm->codeBase);
    Sys_FreeCodeMemory(vm->codeBase, vm->codeSize);
  }
  vm->codeBase = nullptr;
}

int VM_CompileX86(virtualMachine_t *vm, const uint8_t *image) {
  vmImageHeader_t h;
  VM_ReadHeader(image, &h);
  const int count = h.instructionCount;
  memset(&xc, 0, sizeof(xc));
  xc.vm = vm;
  xc.count = count;
  xc.ins = (vmInstruction_t *)Z_Malloc(count * (int)sizeof(vmInstruction_t) + 96);
  xc.offs = (int32_t *)Z_Malloc(count * 4 + 4);
  xc.procEnd = (int32_t *)Z_Malloc(count * 4 + 4);
  xc.alt = (int32_t *)Z_Malloc(count * 4 + 4);
  const char *err = VM_DecodeInstructions(image + h.codeOffset, h.codeLength, count, xc.ins);
  if (!err) {
    err = VM_CheckInstructions(xc.ins, count, vm->jumpTargets, vm->numJumpTargets,
                               vm->exactDataLength);
  }
  if (err) {
    Com_Printf("VM_CompileX86 error: %s\n", err);
    X_FreeArrays();
    memset(&xc, 0, sizeof(xc));
    return 0;
  }
  VM_ApplyModuleFixes(vm, xc.ins);
  vmInstruction_t *b = xc.ins;
  // Where control flow meets, from the jumps themselves: blanking a pattern clears the
  // jump-target mark of its first instruction, and a join the model misses would keep
  // registers it must not. Computed jumps still go by the marks alone.
  for (int i = 0; i < count; i++) b[i].pad = (b[i].flags & VMF_JUMP_TARGET) ? 1 : 0;
  for (int i = 0; i < count; i++) {
    const bool cond = (vm_opInfo[b[i].op].flags & VMOPF_COND) != 0;
    const bool jump = b[i].op == OP_JUMP && i > 0 && b[i - 1].op == OP_CONST && b[i - 1].value == b[i].value;
    if ((cond || jump) && b[i].value >= 0 && b[i].value < count) b[b[i].value].pad = 1;
  }
  for (int i = 0; i + 6 < count; i++) {
    // A procedure returning a call's result through a temporary returns it directly.
    if (b[i].op == OP_LOCAL && b[i + 1].op == OP_CONST && b[i + 2].op == OP_CALL &&
        b[i + 3].op == OP_STORE4 && b[i + 4].op == OP_LOCAL && b[i + 4].value == b[i].value &&
        b[i + 5].op == OP_LOAD4 && b[i + 6].op == OP_LEAVE &&
        !b[i + 1].pad && !b[i + 2].pad && !b[i + 3].pad && !b[i + 4].pad && !b[i + 5].pad &&
        !b[i + 6].pad) {
      static const int blanks[4] = {0, 3, 4, 5};
      for (int k : blanks) {
        b[i + k].op = OP_IGNORE;
        b[i + k].value = 0;
      }
      i += 6;
    }
  }
  // The rewrites blank instructions without touching their recorded depths; the model
  // is checked against the depths of the code as it now stands.
  // The operand-stack test at each entry covers the deepest of these depths too.
  int depth = 0;
  int enter = -1;
  for (int i = 0; i < count; i++) {
    if (b[i].op == OP_ENTER) {
      enter = i;
    } else {
      b[i].opStack = (uint8_t)depth;
      if (enter >= 0 && depth > b[enter].opStack) b[enter].opStack = (uint8_t)depth;
    }
    depth += vm_opInfo[b[i].op].stack;
    if (depth < 0 || depth >= 4 * X_MAX_ITEMS) depth = 0;
  }
  for (int i = 0; i < count; i++) {
    if (b[i].op == OP_ENTER && b[i].opStack > xc.maxDepth) xc.maxDepth = b[i].opStack;
  }
  int open = -1;
  for (int i = 0; i < count; i++) {
    b[i].flags &= (uint8_t)~VMF_NEAR_JUMP;
    if (b[i].op == OP_ENTER) open = i;
    if (b[i].op == OP_LEAVE && (b[i].flags & VMF_PROC_END) && open >= 0) {
      xc.procEnd[open] = i;
      open = -1;
    }
    if ((vm_opInfo[b[i].op].flags & VMOPF_COND)) {
      const int d = b[i].value - (i + 1);
      if (d >= 0 && d <= 47) b[i].flags |= VMF_NEAR_JUMP;
    }
  }
  // A computed jump may reach any marked target, so then no head keeps registers.
  xc.heads = (xHead_t *)Z_Malloc(count * (int)sizeof(xHead_t) + (int)sizeof(xHead_t));
  xc.headsOn = true;
  for (int i = 0; i < count; i++) {
    xc.heads[i].ok = b[i].pad;
    xc.heads[i].rx = -1;
    xc.heads[i].sx = -1;
    xc.heads[i].single = 0;
    xc.heads[i].ways = 0;
  }
  for (int i = 0; i < count; i++) {
    const bool cond = (vm_opInfo[b[i].op].flags & VMOPF_COND) != 0;
    if (cond && b[i].value >= 0 && b[i].value < count) xc.heads[b[i].value].ok = 0;
    if (b[i].op == OP_JUMP &&
        !(i > 0 && b[i - 1].op == OP_CONST && b[i - 1].value == b[i].value && !b[i].pad)) {
      xc.headsOn = false;
    }
    const bool jump = b[i].op == OP_JUMP && i > 0 && b[i - 1].op == OP_CONST && b[i - 1].value == b[i].value;
    if ((cond || jump) && b[i].value >= 0 && b[i].value < count) {
      xHead_t *way = &xc.heads[b[i].value];
      way->ways++;
      way->single = (int8_t)(cond && b[i].value > i);
    }
  }
  for (int t = 1; t < count; t++) {
    // Nothing may fall into it, and no call returns to it.
    const int before = b[t - 1].op;
    if (xc.heads[t].ways != 1 || (before != OP_LEAVE && before != OP_JUMP) || b[t].opStack != 0) {
      xc.heads[t].single = 0;
    }
  }
  xc.heads[0].single = 0;
  // Bodies that get a second entry: nothing falls into them.
  for (int i = 0; i < count; i++) xc.alt[i] = -1;
  for (int e = 0; e < count; e++) {
    xLeaf_t leaf;
    if (b[e].op != OP_ENTER || !X_LeafShape(e, &leaf) || leaf.body < 0) continue;
    const int t = leaf.body;
    const int before = b[t - 1].op;
    if (b[t].proc == e && b[t].op != OP_ENTER && b[t].opStack == 0 &&
        (before == OP_LEAVE || before == OP_JUMP)) {
      xc.alt[t] = e;
    }
  }
  const int rt = Cvar_VariableIntegerValue("vm_rtChecks");
  xc.checks = rt;
  xc.forceMask = vm->forceDataMask != 0;

  xc.pass = 0;
  X_Pass();
  xc.pass = 1;
  X_Pass();
  if (xc.changes) X_Pass();
  // From here on a pass only turns short jumps long, each by at most 4 bytes: the block
  // takes the code at its longest and the two tables after it, and the passes that
  // settle the layout write into it. The first with nothing to change wrote the code
  // as it stays.
  int nearJumps = 0;
  for (int i = 0; i < count; i++) {
    if (b[i].flags & VMF_NEAR_JUMP) nearJumps++;
  }
  const int room = xc.len + 4 * nearJumps + 64;
  const size_t size = (size_t)room + 16 * (size_t)count;
  void *block = Sys_AllocCodeMemory(size);
  if (!block) {
    X_FreeArrays();
    memset(&xc, 0, sizeof(xc));
    Com_Error(ERR_FATAL, "VM_CompileX86: VirtualAlloc failed");
  }
  xc.out = (uint8_t *)block;
  xc.room = room;
  xc.block = block;
  xc.blockSize = size;
  xc.pass = 2;
  for (int k = 0; k < 64; k++) {
    X_Pass();
    if (!xc.changes) break;
  }
  xc.block = nullptr;
  const int codeLength = xc.len;
  if (codeLength > room || xc.changes) {
    Sys_FreeCodeMemory(block, size);
    X_Internal("VM_CompileX86 error: %s", "bad jump size");
  }
  // Two tables: computed jumps may reach jump targets at depth 0, computed calls only
  // procedure entries; everything else leads to the fault.
  uint64_t *table = (uint64_t *)(xc.out + codeLength);
  const uint64_t inside = (uint64_t)(uintptr_t)(xc.out + xc.faultStub[XF_INSIDE]);
  for (int i = 0; i < count; i++) {
    const bool target = (b[i].flags & VMF_JUMP_TARGET) && b[i].opStack == 0 && b[i].op != OP_ENTER;
    table[i] = target ? (uint64_t)(uintptr_t)(xc.out + xc.offs[i]) : inside;
    table[count + i] = b[i].op == OP_ENTER ? (uint64_t)(uintptr_t)(xc.out + xc.offs[i]) : inside;
  }
  X_FreeArrays();
  if (!Sys_SealCodeMemory(block, size)) {
    Sys_FreeCodeMemory(block, size);
    Com_Printf("^3VM_CompileX86: VirtualProtect failed\n");
    memset(&xc, 0, sizeof(xc));
    return 0;
  }
  if (!Sys_AddModuleCodeBlock(block, size)) {
    Sys_FreeCodeMemory(block, size);
    Com_Printf("^3VM_CompileX86: too many compiled modules\n");
    memset(&xc, 0, sizeof(xc));
    return 0;
  }
  vm->codeBase = block;
  vm->codeLength = codeLength;
  vm->codeSize = (uint32_t)size;
  vm->destroy = VM_X86_Destroy;
  memset(&xc, 0, sizeof(xc));
  Com_Printf("VM file %s compiled to %i bytes of code\n", vm->name, codeLength);
  return 1;
}

int32_t VM_CallCompiled(virtualMachine_t *vm, int n, const int32_t *words) {
  const int32_t saved = vm->programStack;
  const int32_t ps = saved - 24;
  uint8_t *data = vm->dataBase;
  if (n > 4) n = 4;
  for (int k = 0; k < n; k++) memcpy(data + ps + 8 + 4 * k, &words[k], 4);
  const int32_t marker = -1, zero = 0;
  memcpy(data + ps, &marker, 4);
  memcpy(data + ps + 4, &zero, 4);
  alignas(16) int32_t stack[X_OPSTACK_BYTES / 4];
  stack[0] = (int32_t)0xDEADC0DE;
  stack[1] = 0;
  int32_t *const savedOpStack = vm->opStack;
  vm->opStack = stack;
  vm->programStack = ps;
  x_branchBudget = vm_branchLimit;
  typedef void(SYS_JIT_ABI * xEntry_t)(void);
  virtualMachine_t *const outer = x_callingVM;
  x_callingVM = vm;
  ((xEntry_t)vm->codeBase)();
  x_callingVM = outer;
  vm->opStack = savedOpStack;
  if (stack[0] != (int32_t)0xDEADC0DE) {
    Com_Error(ERR_DROP, "%s(%s): opStack corrupted in compiled code", "VM_CallCompiled", vm->name);
  }
  if (vm->programStack != ps) {
    Com_Error(ERR_DROP, "%s(%s): programStack corrupted in compiled code", "VM_CallCompiled",
              vm->name);
  }
  vm->programStack = saved;
  return stack[1];
}
