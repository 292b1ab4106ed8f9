// The interpreter: runs a checked module one decoded instruction at a time. Addresses
// from the operand stack are masked into the data segment; frame offsets were bounded
// by the checker; call and jump targets and returns are tested as they happen.
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <climits>
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/vm/vm_local.h"

int32_t vm_branchLimit;

// Run-time faults of module code: the error leaves the module for good, so its mark
// on the platform's fault handling goes first.
[[noreturn]] __attribute__((format(printf, 1, 2))) static void VM_Drop(const char *fmt, ...) {
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  Sys_LeaveModuleCode();
  Com_Error(ERR_DROP, "%s", text);
}

// Records past the last instruction: reaching one means control left the code.
#define OP_END_OF_CODE 64
// Further fused forms of this interpreter, each written into the OP_CONST that starts
// it; the following record stays as it was, so a jump to it still works.
#define OP_CONST_ADD 65      // OP_CONST c, OP_ADD
#define OP_CONST_SUB 66      // OP_CONST c, OP_SUB
#define OP_CONST_JUMP 67     // OP_CONST t, OP_JUMP: the checker proved t
#define OP_CONST_CALL 68     // OP_CONST t >= 0, OP_CALL: the checker proved t an entry
#define OP_CONST_SYSCALL 69  // OP_CONST t < 0, OP_CALL

// The integer comparisons and the binary operations that cannot fault, in the order of
// their fused families below. Division stays unfused: its fault names its instruction.
#define VM_FUSED_CONDS(X)                                                               \
  X(eq, a == b) X(ne, a != b) X(lti, a < b) X(lei, a <= b) X(gti, a > b) X(gei, a >= b) \
  X(ltu, (uint32_t)a < (uint32_t)b) X(leu, (uint32_t)a <= (uint32_t)b)                  \
  X(gtu, (uint32_t)a > (uint32_t)b) X(geu, (uint32_t)a >= (uint32_t)b)
#define VM_FUSED_BINOPS(X)                                                 \
  X(add, (int32_t)((uint32_t)a + (uint32_t)b))                             \
  X(sub, (int32_t)((uint32_t)a - (uint32_t)b))                             \
  X(muli, (int32_t)((uint32_t)a * (uint32_t)b))                            \
  X(mulu, (int32_t)((uint32_t)a * (uint32_t)b))                            \
  X(band, a & b) X(bor, a | b) X(bxor, a ^ b)                              \
  X(lsh, (int32_t)((uint32_t)a << (b & 31))) X(rshi, a >> (b & 31))        \
  X(rshu, (int32_t)((uint32_t)a >> (b & 31)))
#define VM_FUSED_FAMILY 10

// Longer fused forms, written into the first record of the sequence they stand for;
// the records after it keep their own (possibly fused) forms, so a jump into the middle
// of a sequence still runs the rest of it. Each family has one opcode per comparison
// or operation, in the orders above. Below, a and b are the two operands.
enum {
  OP_F_LLJ = 70,                         // LOCAL a, LOAD4, LOCAL b, LOAD4, cond jump
  OP_F_LCJ = OP_F_LLJ + VM_FUSED_FAMILY,  // LOCAL a, LOAD4, CONST b, cond jump
  OP_F_RLJ = OP_F_LCJ + VM_FUSED_FAMILY,  // (top), LOCAL b, LOAD4, cond jump
  OP_F_RCJ = OP_F_RLJ + VM_FUSED_FAMILY,  // (top), CONST b, cond jump
  OP_F_LLB = OP_F_RCJ + VM_FUSED_FAMILY,  // LOCAL a, LOAD4, LOCAL b, LOAD4, op
  OP_F_LCB = OP_F_LLB + VM_FUSED_FAMILY,  // LOCAL a, LOAD4, CONST b, op
  OP_F_RLB = OP_F_LCB + VM_FUSED_FAMILY,  // (top), LOCAL b, LOAD4, op
  OP_F_RCB = OP_F_RLB + VM_FUSED_FAMILY,  // (top), CONST b, op
  OP_F_BST = OP_F_RCB + VM_FUSED_FAMILY,  // (address, a, top), op, STORE4
  // LOCAL d, LOCAL s, LOAD4, CONST b, op, STORE4: the local update of loop counters.
  OP_F_LUPD = OP_F_BST + VM_FUSED_FAMILY,
  // LOCAL d, LOCAL s, LOAD4, CONST b, op: the same with the value left on the stack.
  OP_F_LLCB = OP_F_LUPD + VM_FUSED_FAMILY,
  // (top), LOCAL b, LOAD4, op, LEAVE v: a procedure returning a sum or the like.
  OP_F_RLBL = OP_F_LLCB + VM_FUSED_FAMILY,
  // LOCAL a, LOAD4, CONST b, op, ARG v, CONST t >= 0, CALL: a call on a local's
  // neighbour, as recursions make them.
  OP_F_LCBAC = OP_F_RLBL + VM_FUSED_FAMILY,
  // LOCAL d, LOCAL s, LOAD4, CONST b, op, ARG v, CONST t >= 0, CALL: the same with an
  // address kept for the result.
  OP_F_LLCBAC = OP_F_LCBAC + VM_FUSED_FAMILY,
  // STORE4, LOCAL a, LOAD4, CONST b, op, ARG v, CONST t >= 0, CALL: a result stored,
  // then the next call.
  OP_F_STLCBAC = OP_F_LLCBAC + VM_FUSED_FAMILY,
  OP_F_LSTC = OP_F_STLCBAC + VM_FUSED_FAMILY,  // LOCAL d, CONST c, STORE4
  OP_F_ARGCALL,                             // ARG v, CONST t >= 0, CALL
  OP_F_RETLOCAL,                            // LOCAL a, LOAD4, LEAVE v
  OP_F_CARG,                                // CONST c, ARG v
  // LOCAL d, LOCAL d, LOAD4, (expression), op, STORE4: a local updated by an expression
  // that reads memory but writes none. The first record skips the address and the old
  // value; the op record, holding d, takes the old value from the local itself.
  OP_F_UPDATE_START,
  OP_F_UPDATE,
  // CONST t, JUMP to a comparison of two locals or of a local and a constant: the
  // jump back to a loop's test, and the test.
  OP_F_JLLJ = OP_F_UPDATE + VM_FUSED_FAMILY,
  OP_F_JLCJ = OP_F_JLLJ + VM_FUSED_FAMILY,
  // The record before the first instruction, where the run's own return goes.
  OP_F_EXIT = OP_F_JLCJ + VM_FUSED_FAMILY,
  OP_F_END
};
static_assert(OP_F_END <= 256, "fused opcodes fit the record's byte");

// The opcode a record had before fusion.
static int VM_BaseOp(int op) {
  if (op >= OP_LOCAL_LOAD4 && op <= OP_LOCAL_LOCAL_LOAD4) return OP_LOCAL;
  if (op >= OP_CONST_ADD && op <= OP_CONST_SYSCALL) return OP_CONST;
  return op;
}
static int VM_CondIndex(int op) { return op >= OP_EQ && op <= OP_GEU ? op - OP_EQ : -1; }
static int VM_BinopIndex(int op) {
  switch (op) {
    case OP_ADD: return 0;
    case OP_SUB: return 1;
    case OP_MULI: return 2;
    case OP_MULU: return 3;
    case OP_BAND: return 4;
    case OP_BOR: return 5;
    case OP_BXOR: return 6;
    case OP_LSH: return 7;
    case OP_RSHI: return 8;
    case OP_RSHU: return 9;
    default: return -1;
  }
}

// Whether records k on make CONST b, op, ARG v, CONST t >= 0, CALL: the tail of the
// calls on a local's neighbour (op[] holds the original opcodes from record i).
static bool VM_NeighbourCall(const vmInstruction_t *buf, const int *op, int i, int k) {
  return op[k] == OP_CONST && VM_BinopIndex(op[k + 1]) >= 0 && op[k + 2] == OP_ARG &&
         buf[i + k + 3].op == OP_CONST_CALL && op[k + 4] == OP_CALL;
}

// Whether the word at LOCAL d (record i) lies inside the data segment wherever the
// procedure runs, so that a store there needs no mask: every frame lies at least 24
// bytes below the top of the stack (the frame of a run itself), so the procedure's
// frame and the first words above it do.
static bool VM_LocalInFrame(const vmInstruction_t *buf, int i) {
  const int32_t d = buf[i].value;
  return buf[i].proc >= 0 && d >= 0 && d <= buf[buf[i].proc].value + 20;
}

// Whether a record may stand inside the expression of a local's update: it neither
// writes memory nor moves control, so the local holds its old value all along.
static bool VM_PureOp(int op) {
  switch (op) {
    case OP_PUSH: case OP_POP: case OP_CONST: case OP_LOCAL:
    case OP_LOAD1: case OP_LOAD2: case OP_LOAD4:
      return true;
    default:
      return op >= OP_SEX8 && op <= OP_CVFI;
  }
}

// The updates of a local, found on the records as decoded (before any fusion).
static void VM_FuseUpdates(vmInstruction_t *buf, int count) {
  for (int i = 0; i + 5 < count; i++) {
    if (buf[i].op != OP_LOCAL || buf[i + 1].op != OP_LOCAL || buf[i + 2].op != OP_LOAD4 ||
        buf[i].value != buf[i + 1].value || !VM_LocalInFrame(buf, i) ||
        ((buf[i + 1].flags | buf[i + 2].flags) & VMF_JUMP_TARGET)) {
      continue;
    }
    // The expression starts on two words it must leave alone, and ends with one more.
    const int base = buf[i].opStack + 8;
    const int limit = i + 3 + 32 < count ? i + 3 + 32 : count - 1;
    for (int j = i + 3; j < limit; j++) {
      const vmInstruction_t &r = buf[j];
      if (r.flags & VMF_JUMP_TARGET) break;
      if (j > i + 3 && r.opStack < base + 4) break;
      // A constant step stays with the fused local update, which takes it in one record.
      if (VM_BinopIndex(r.op) >= 0 && r.opStack == base + 4 && buf[j + 1].op == OP_STORE4 &&
          !(buf[j + 1].flags & VMF_JUMP_TARGET) && !(j == i + 4 && buf[i + 3].op == OP_CONST)) {
        buf[i].op = OP_F_UPDATE_START;
        buf[j].op = (uint8_t)(OP_F_UPDATE + VM_BinopIndex(r.op));
        buf[j].value = buf[i].value;
        i = j + 1;
        break;
      }
      if (!VM_PureOp(r.op)) break;
    }
  }
}

// The longer forms, chosen on the original opcodes of the records; the longest match
// wins. Only records inside the code are looked at.
static void VM_FuseLonger(vmInstruction_t *buf, int count) {
  for (int i = 0; i < count; i++) {
    int op[8];
    for (int k = 0; k < 8; k++) {
      op[k] = i + k < count ? VM_BaseOp(buf[i + k].op) : OP_UNDEF;
    }
    int fused = -1;
    if (op[0] == OP_LOCAL && op[1] == OP_LOAD4) {
      if (op[2] == OP_LOCAL && op[3] == OP_LOAD4 && VM_CondIndex(op[4]) >= 0) {
        fused = OP_F_LLJ + VM_CondIndex(op[4]);
      } else if (op[2] == OP_LOCAL && op[3] == OP_LOAD4 && VM_BinopIndex(op[4]) >= 0) {
        fused = OP_F_LLB + VM_BinopIndex(op[4]);
      } else if (op[2] == OP_CONST && VM_CondIndex(op[3]) >= 0) {
        fused = OP_F_LCJ + VM_CondIndex(op[3]);
      } else if (VM_NeighbourCall(buf, op, i, 2)) {
        fused = OP_F_LCBAC + VM_BinopIndex(op[3]);
      } else if (op[2] == OP_CONST && VM_BinopIndex(op[3]) >= 0) {
        fused = OP_F_LCB + VM_BinopIndex(op[3]);
      } else if (VM_CondIndex(op[2]) >= 0) {
        fused = OP_F_RLJ + VM_CondIndex(op[2]);
      } else if (VM_BinopIndex(op[2]) >= 0 && op[3] == OP_LEAVE) {
        fused = OP_F_RLBL + VM_BinopIndex(op[2]);
      } else if (VM_BinopIndex(op[2]) >= 0) {
        fused = OP_F_RLB + VM_BinopIndex(op[2]);
      } else if (op[2] == OP_LEAVE) {
        fused = OP_F_RETLOCAL;
      }
    } else if (op[0] == OP_LOCAL) {
      if (op[1] == OP_LOCAL && op[2] == OP_LOAD4 && VM_NeighbourCall(buf, op, i, 3)) {
        fused = OP_F_LLCBAC + VM_BinopIndex(op[4]);
      } else if (op[1] == OP_LOCAL && op[2] == OP_LOAD4 && op[3] == OP_CONST &&
                 VM_BinopIndex(op[4]) >= 0 && op[5] == OP_STORE4 && VM_LocalInFrame(buf, i)) {
        fused = OP_F_LUPD + VM_BinopIndex(op[4]);
      } else if (op[1] == OP_LOCAL && op[2] == OP_LOAD4 && op[3] == OP_CONST &&
                 VM_BinopIndex(op[4]) >= 0) {
        fused = OP_F_LLCB + VM_BinopIndex(op[4]);
      } else if (op[1] == OP_CONST && op[2] == OP_STORE4 && VM_LocalInFrame(buf, i)) {
        fused = OP_F_LSTC;
      }
    } else if (op[0] == OP_CONST && buf[i].op == OP_CONST) {
      // The const forms fused before (add, sub, jump, call) stay as they are.
      if (VM_CondIndex(op[1]) >= 0) {
        fused = OP_F_RCJ + VM_CondIndex(op[1]);
      } else if (VM_BinopIndex(op[1]) >= 0) {
        fused = OP_F_RCB + VM_BinopIndex(op[1]);
      } else if (op[1] == OP_ARG) {
        fused = OP_F_CARG;
      }
    } else if (op[0] == OP_STORE4 && op[1] == OP_LOCAL && op[2] == OP_LOAD4 &&
               VM_NeighbourCall(buf, op, i, 3)) {
      fused = OP_F_STLCBAC + VM_BinopIndex(op[4]);
    } else if (VM_BinopIndex(op[0]) >= 0 && op[1] == OP_STORE4) {
      fused = OP_F_BST + VM_BinopIndex(op[0]);
    } else if (op[0] == OP_ARG && i + 2 < count && buf[i + 1].op == OP_CONST_CALL &&
               op[2] == OP_CALL) {
      fused = OP_F_ARGCALL;
    }
    if (fused >= 0) {
      buf[i].op = (uint8_t)fused;
    }
  }
}

void VM_BlockCopy(virtualMachine_t *vm, uint32_t dst, uint32_t src, uint32_t n) {
  const uint32_t size = vm->dataMask + 1;
  dst &= vm->dataMask;
  src &= vm->dataMask;
  if (n > size - dst || n > size - src) {
    VM_Drop("VM block copy out of data segment");
  }
  memmove(vm->dataBase + dst, vm->dataBase + src, n);
}

int VM_PrepareInterpreter2(virtualMachine_t *vm, const uint8_t *image) {
  vmImageHeader_t h;
  VM_ReadHeader(image, &h);
  const int count = h.instructionCount;
  // One record before the code (the exit, at index -1) and some past it.
  vmInstruction_t *buf =
      (vmInstruction_t *)Hunk_Alloc((count + 1) * (int)sizeof(vmInstruction_t) + 96, h_high) + 1;
  memset(buf - 1, 0, (size_t)(count + 1) * sizeof(vmInstruction_t) + 96);
  buf[-1].op = OP_F_EXIT;
  const char *err = VM_DecodeInstructions(image + h.codeOffset, h.codeLength, count, buf);
  if (!err) {
    err = VM_CheckInstructions(buf, count, vm->jumpTargets, vm->numJumpTargets,
                               vm->exactDataLength);
  }
  if (err) {
    Com_Printf("VM_PrepareInterpreter2 error: %s\n", err);
    return 0;
  }
  VM_ApplyModuleFixes(vm, buf);
  VM_FuseUpdates(buf, count);

  for (int i = 0; i < count;) {
    if (buf[i].op != OP_LOCAL) {
      i++;
    } else if (buf[i + 1].op == OP_LOAD4) {
      // A constant that a jump or call takes stays its own record, as its target is
      // kept as a byte offset below (the checker refuses this shape today anyway: a
      // jump or call leaves no word under its target).
      if (buf[i + 2].op == OP_CONST && buf[i + 3].op != OP_JUMP && buf[i + 3].op != OP_CALL) {
        buf[i].op = OP_LOCAL_LOAD4_CONST;
        i += 3;
      } else {
        buf[i].op = OP_LOCAL_LOAD4;
        i += 2;
      }
    } else if (buf[i + 1].op == OP_LOCAL) {
      if (buf[i + 2].op == OP_LOAD4) {
        buf[i].op = OP_LOCAL_LOCAL_LOAD4;
        i += 3;
      } else {
        buf[i].op = OP_LOCAL_LOCAL;
        i += 2;
      }
    } else {
      i++;
    }
  }
  for (int i = 0; i < count; i++) {
    if (buf[i].op != OP_CONST) {
      continue;
    }
    switch (buf[i + 1].op) {
      case OP_ADD: buf[i].op = OP_CONST_ADD; break;
      case OP_SUB: buf[i].op = OP_CONST_SUB; break;
      case OP_JUMP: buf[i].op = OP_CONST_JUMP; break;
      case OP_CALL: buf[i].op = buf[i].value >= 0 ? OP_CONST_CALL : OP_CONST_SYSCALL; break;
      default: break;
    }
  }
  VM_FuseLonger(buf, count);
  // A procedure that opens with a test of a local against a constant has its entry
  // and that test run as one step, chosen by the entry's pad byte. The OP_ENTER keeps
  // its opcode for the checks of computed calls, and the test keeps its own record
  // for jumps back to it.
  for (int i = 0; i + 1 < count; i++) {
    if (buf[i].op == OP_ENTER && buf[i + 1].op >= OP_F_LCJ &&
        buf[i + 1].op < OP_F_LCJ + VM_FUSED_FAMILY) {
      buf[i].pad = (uint8_t)(1 + buf[i + 1].op - OP_F_LCJ);
      // The test that skips a return of a local: its target is the record after it.
      if (i + 8 < count && buf[i + 5].op == OP_F_RETLOCAL && buf[i + 4].value == i + 8) {
        buf[i].pad = (uint8_t)(buf[i].pad + VM_FUSED_FAMILY);
      }
    }
  }
  // A constant jump to a test of locals runs the test too.
  for (int i = 0; i < count; i++) {
    if (buf[i].op != OP_CONST_JUMP) continue;
    const int t = buf[i].value;
    const int op = buf[t].op;
    if (op >= OP_F_LLJ && op < OP_F_LLJ + VM_FUSED_FAMILY) {
      buf[i].op = (uint8_t)(OP_F_JLLJ + op - OP_F_LLJ);
    } else if (op >= OP_F_LCJ && op < OP_F_LCJ + VM_FUSED_FAMILY) {
      buf[i].op = (uint8_t)(OP_F_JLCJ + op - OP_F_LCJ);
    }
  }
  // An OP_CALL has no operand of its own: it carries the index calls return to. The
  // proven targets of constant calls, conditional jumps and constant jumps are kept as
  // byte offsets, ready to add.
  for (int i = 0; i < count; i++) {
    const int op = buf[i].op;
    if (op == OP_CALL) buf[i].value = i + 1;
    if (op == OP_CONST_CALL || op == OP_CONST_JUMP || (op >= OP_EQ && op <= OP_GEF) ||
        (op >= OP_F_JLLJ && op < OP_F_JLCJ + VM_FUSED_FAMILY)) {
      buf[i].value *= (int32_t)sizeof(vmInstruction_t);
    }
  }
  for (int k = 0; k < 8; k++) {
    buf[count + k].op = OP_END_OF_CODE;
  }
  // Every active call takes a frame of at least 1 << shift bytes of the stack, so
  // there are at most VM_STACK_SIZE >> shift of them; one spare entry goes below the
  // first, which the run's own return reads.
  int shift = 15;
  for (int i = 0; i < count; i++) {
    while (buf[i].op == OP_ENTER && buf[i].value < (1 << shift)) shift--;
  }
  if (!vm->returnStack || shift < vm->returnShift) {
    vm->returnStack =
        (vmReturn_t *)Hunk_Alloc(((VM_STACK_SIZE >> shift) + 2) * (int)sizeof(vmReturn_t), h_high) + 1;
    vm->returnShift = shift;
  }
  vm->codeBase = buf;
  return 1;
}

static inline int32_t VM_Load4(const uint8_t *p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}
static inline void VM_Store4(uint8_t *p, int32_t v) { memcpy(p, &v, 4); }
static inline float VM_F(int32_t v) { return std::bit_cast<float>(v); }
static inline int32_t VM_I(float f) { return std::bit_cast<int32_t>(f); }

[[noreturn]] static void VM_BadTarget(void) {
  VM_Drop("program tried to execute code at bad location inside VM");
}

[[noreturn]] static void VM_DivideFault(bool byZero, const void *at) {
  // The same end the processor's fault would take, without relying on it.
  VM_Drop("Unhandled exception caught\n%s at address %p",
            byZero ? "integer divide by zero" : "integer overflow", (const void *)at);
}

// System call -t - 1 with the argument words of the frame at ps.
static int32_t VM_SystemCall(virtualMachine_t *vm, uint8_t *data, int32_t ps, int32_t t) {
  vm->programStack = ps - 8;
  // ~t is -t - 1 without the overflow of the lowest t.
  VM_Store4(data + ps + 4, ~t);
  intptr_t args[16];
  for (int k = 0; k < 16; k++) {
    args[k] = (intptr_t)VM_Load4(data + ps + 4 + 4 * k);
  }
  Sys_LeaveModuleCode();
  const intptr_t r = vm->systemCall(args);
  Sys_EnterModuleCode();
  return (int32_t)r;
}

// Each handler keeps its own dispatch jump, which predicts far better than one shared
// jump; GCC would otherwise merge them.
#if defined(__GNUC__) && !defined(__clang__)
#define VM_INTERP_ATTRS __attribute__((optimize("no-gcse", "no-crossjumping")))
#else
#define VM_INTERP_ATTRS
#endif

// Two instances: one counts taken branches against vm_branchLimit (only fuzzing bounds
// a call's work), the other, which modules run in, does not.
template <bool kLimited>
VM_INTERP_ATTRS static int32_t VM_Interpret(virtualMachine_t *vm, int n, const int32_t *words) {
  const vmInstruction_t *const code = (const vmInstruction_t *)vm->codeBase;
  uint8_t *const data = vm->dataBase;
  const uint32_t mask = vm->dataMask;
  const uint32_t count = (uint32_t)vm->instructionCount;
  const int32_t bottom = vm->stackBottom;
  const int32_t saved = vm->programStack;
  int32_t ps = saved - 24;
  if (ps < bottom) {
    VM_Drop("VM programStack overflow");
  }
  if (n > 4) {
    n = 4;
  }
  for (int k = 0; k < n; k++) {
    VM_Store4(data + ps + 8 + 4 * k, words[k]);
  }
  VM_Store4(data + ps, -1);
  VM_Store4(data + ps + 4, 0);
  // The frame as a pointer into the data segment: the checked frame offsets of the
  // records then address module memory in one step.
  uint8_t *fp = data + ps;
  const uint8_t *const fpBottom = data + bottom;
  // The innermost active call of this run keeps the record it returns to in lr and its
  // caller's frame in lfp; the calls around it keep theirs in returnStack, one entry
  // per call in order. Below them all lie the exit record (index -1, before the code)
  // and the frame of the run itself. A return thus finds where it goes, and the frame
  // it goes back to, in registers; the index in the program stack (what the module
  // sees) must match lr's. The run's own return reads the spare entry below the
  // entries. Every frame takes at least 1 << returnShift bytes, so the calls above the
  // frame at ps are at most (top - ps) >> returnShift, and a call back from a system
  // call starts past the entries of the run it came from.
  vmReturn_t *rp = vm->returnStack + ((bottom + VM_STACK_SIZE - ps) >> vm->returnShift);
  const vmInstruction_t *lr = code - 1;
  uint8_t *lfp = fp;
#define PS ((int32_t)(fp - data))

  int32_t stack[VM_OPSTACK_WORDS + 8];
  stack[0] = stack[1] = 0;
  int32_t *sp = stack + 1;
  const int32_t *const opLimit = stack + VM_OPSTACK_WORDS - 1;
  // Below this no procedure's own depth (at most 255 bytes) can reach the limit, so an
  // entry there needs no exact test.
  const int32_t *const opNearLimit = opLimit - 64;
  // The record being run. A handler of a fused form finds the records after its first
  // one at ins[1], ins[2] and so on.
  const vmInstruction_t *ins = code;
  int32_t budget = vm_branchLimit;

#define VM_LABEL(family, name) &&op_##family##_##name,
#define VM_LABELS_LLJ(name, cond) VM_LABEL(llj, name)
#define VM_LABELS_LCJ(name, cond) VM_LABEL(lcj, name)
#define VM_LABELS_RLJ(name, cond) VM_LABEL(rlj, name)
#define VM_LABELS_RCJ(name, cond) VM_LABEL(rcj, name)
#define VM_LABELS_LLB(name, expr) VM_LABEL(llb, name)
#define VM_LABELS_LCB(name, expr) VM_LABEL(lcb, name)
#define VM_LABELS_RLB(name, expr) VM_LABEL(rlb, name)
#define VM_LABELS_RCB(name, expr) VM_LABEL(rcb, name)
#define VM_LABELS_BST(name, expr) VM_LABEL(bst, name)
#define VM_LABELS_LUPD(name, expr) VM_LABEL(lupd, name)
#define VM_LABELS_LLCB(name, expr) VM_LABEL(llcb, name)
#define VM_LABELS_RLBL(name, expr) VM_LABEL(rlbl, name)
#define VM_LABELS_LCBAC(name, expr) VM_LABEL(lcbac, name)
#define VM_LABELS_LLCBAC(name, expr) VM_LABEL(llcbac, name)
#define VM_LABELS_STLCBAC(name, expr) VM_LABEL(stlcbac, name)
#define VM_LABELS_UPDATE(name, expr) VM_LABEL(update, name)
#define VM_LABELS_JLLJ(name, cond) VM_LABEL(jllj, name)
#define VM_LABELS_JLCJ(name, cond) VM_LABEL(jlcj, name)
  static const void *const dispatch[OP_F_END] = {
      &&op_nop,   &&op_ignore, &&op_break, &&op_enter, &&op_leave, &&op_call,  &&op_push,
      &&op_pop,   &&op_const,  &&op_local, &&op_jump,  &&op_eq,    &&op_ne,    &&op_lti,
      &&op_lei,   &&op_gti,    &&op_gei,   &&op_ltu,   &&op_leu,   &&op_gtu,   &&op_geu,
      &&op_eqf,   &&op_nef,    &&op_ltf,   &&op_lef,   &&op_gtf,   &&op_gef,   &&op_load1,
      &&op_load2, &&op_load4,  &&op_store1, &&op_store2, &&op_store4, &&op_arg, &&op_bcopy,
      &&op_sex8,  &&op_sex16,  &&op_negi,  &&op_add,   &&op_sub,   &&op_divi,  &&op_divu,
      &&op_modi,  &&op_modu,   &&op_muli,  &&op_mulu,  &&op_band,  &&op_bor,   &&op_bxor,
      &&op_bcom,  &&op_lsh,    &&op_rshi,  &&op_rshu,  &&op_negf,  &&op_addf,  &&op_subf,
      &&op_divf,  &&op_mulf,   &&op_cvif,  &&op_cvfi,  &&op_f60,   &&op_f61,   &&op_f62,
      &&op_f63,   &&op_end,    &&op_const_add, &&op_const_sub, &&op_const_jump,
      &&op_const_call, &&op_const_syscall,
      VM_FUSED_CONDS(VM_LABELS_LLJ) VM_FUSED_CONDS(VM_LABELS_LCJ)
      VM_FUSED_CONDS(VM_LABELS_RLJ) VM_FUSED_CONDS(VM_LABELS_RCJ)
      VM_FUSED_BINOPS(VM_LABELS_LLB) VM_FUSED_BINOPS(VM_LABELS_LCB)
      VM_FUSED_BINOPS(VM_LABELS_RLB) VM_FUSED_BINOPS(VM_LABELS_RCB)
      VM_FUSED_BINOPS(VM_LABELS_BST) VM_FUSED_BINOPS(VM_LABELS_LUPD)
      VM_FUSED_BINOPS(VM_LABELS_LLCB) VM_FUSED_BINOPS(VM_LABELS_RLBL)
      VM_FUSED_BINOPS(VM_LABELS_LCBAC) VM_FUSED_BINOPS(VM_LABELS_LLCBAC)
      VM_FUSED_BINOPS(VM_LABELS_STLCBAC)
      &&op_f_lstc, &&op_f_argcall, &&op_f_retlocal, &&op_f_carg, &&op_f_update_start,
      VM_FUSED_BINOPS(VM_LABELS_UPDATE) VM_FUSED_CONDS(VM_LABELS_JLLJ)
      VM_FUSED_CONDS(VM_LABELS_JLCJ) &&op_f_exit};
  static_assert(sizeof(dispatch) / sizeof(dispatch[0]) == OP_F_END, "dispatch table");
#define VM_LABELS_ENTER_LCJ(name, cond) VM_LABEL(enter_lcj, name)
#define VM_LABELS_ENTER_LCJR(name, cond) VM_LABEL(enter_lcjr, name)
  // Procedure entries by the OP_ENTER's pad: plain, with the opening test, or with
  // the test and the return of a local when it fails.
  static const void *const enterDispatch[1 + 2 * VM_FUSED_FAMILY] = {
      &&op_enter, VM_FUSED_CONDS(VM_LABELS_ENTER_LCJ) VM_FUSED_CONDS(VM_LABELS_ENTER_LCJR)};

// The record at a byte offset into the code.
#define VM_AT(offset) ((const vmInstruction_t *)((const char *)code + (offset)))
#define DISPATCH() goto *dtab[ins->op]
// The record after the one being run; a handler of a fused form first moves ins to
// the last record of its form.
#define NEXT()                   \
  do {                           \
    ins++;                       \
    DISPATCH();                  \
  } while (0)
#define JUMP_TO(target)          \
  do {                           \
    ins = (target);              \
    DISPATCH();                  \
  } while (0)
// Records where the call being made returns.
#define PUSH_RETURN(record)                                      \
  do {                                                           \
    rp->to = lr;                                                 \
    rp->frame = lfp;                                             \
    rp++;                                                        \
    lr = (record);                                               \
    lfp = fp;                                                    \
  } while (0)
#define BRANCH_BUDGET()                                   \
  do {                                                    \
    if (kLimited && --budget < 0) {                       \
      VM_Drop("VM branch limit reached");                 \
    }                                                     \
  } while (0)
// The top word lives in r0; sp points at its slot, whose memory copy is stale. The
// words below it are in memory (sp[-1] is next).
#define PUSH(v)                  \
  do {                           \
    sp[0] = r0;                  \
    sp++;                        \
    r0 = (v);                    \
  } while (0)
#define POP()                    \
  do {                           \
    sp--;                        \
    r0 = sp[0];                  \
  } while (0)
#define POP2()                   \
  do {                           \
    sp -= 2;                     \
    r0 = sp[0];                  \
  } while (0)
#define BINOP(expr)              \
  do {                           \
    const int32_t a = sp[-1];    \
    const int32_t b = r0;        \
    sp--;                        \
    r0 = (expr);                 \
    NEXT();                      \
  } while (0)
#define CMP_JUMP(cond)            \
  do {                            \
    const int32_t a = sp[-1];     \
    const int32_t b = r0;         \
    POP2();                       \
    if (cond) {                   \
      BRANCH_BUDGET();            \
      JUMP_TO(VM_AT(ins->value)); \
    }                             \
    NEXT();                       \
  } while (0)

  int32_t r0 = 0;
  const void *const *dtab = dispatch;
  __asm__("" : "+r"(dtab));
  DISPATCH();

op_nop:
  NEXT();
op_ignore:
  ins += ins->value;
  NEXT();
op_break:
  vm->breakCount++;
  NEXT();
#define ENTER_BODY()                                                \
  do {                                                              \
    fp -= ins->value;                                               \
    if (fp < fpBottom) {                                            \
      VM_Drop("VM programStack overflow");                          \
    }                                                               \
    if (sp >= opNearLimit && sp + (ins->opStack >> 2) >= opLimit) { \
      VM_Drop("VM opStack overflow");                               \
    }                                                               \
  } while (0)
op_enter:
  ENTER_BODY();
  NEXT();
// The return, written out at each of its uses so that each has its own dispatch jump:
// after a return that jump goes wherever the caller continues, and one shared jump
// for every return predicts it badly.
#define LEAVE_BODY()                                                       \
  do {                                                                     \
    /* The checker matched the frame to the entry's: the caller's frame */ \
    /* is the one the call kept.                                        */ \
    fp = lfp;                                                              \
    /* The index in module memory is what the module sees; the copy */     \
    /* outside it decides. */                                              \
    if ((intptr_t)VM_Load4(fp) * (intptr_t)sizeof(vmInstruction_t) !=     \
        (const char *)lr - (const char *)code) {                           \
      VM_Drop("VM return address overwritten in OP_LEAVE");                \
    }                                                                      \
    ins = lr;                                                              \
    rp--;                                                                  \
    lr = rp->to;                                                           \
    lfp = rp->frame;                                                       \
    DISPATCH();                                                            \
  } while (0)
op_leave:
  LEAVE_BODY();
op_call: {
  const int32_t returnPc = ins->value;
  VM_Store4(fp, returnPc);
  const int32_t t = r0;
  if (t < 0) {
    // Back to the call site afterwards, whatever the handler did to module memory.
    r0 = VM_SystemCall(vm, data, PS, t);
    NEXT();
  }
  if ((uint32_t)t >= count) {
    VM_Drop("VM program counter out of range in OP_CALL");
  }
  if (code[t].op != OP_ENTER) {
    VM_BadTarget();
  }
  PUSH_RETURN(ins + 1);
  POP();
  // The target is an OP_ENTER: its entry runs from here, each call site with its own
  // jump, as a site mostly calls one procedure.
  ins = code + t;
  goto *enterDispatch[ins->pad];
}
op_push:
  PUSH(0);
  NEXT();
op_pop:
  POP();
  NEXT();
op_const:
  PUSH(ins->value);
  NEXT();
op_local:
  PUSH(PS + ins->value);
  NEXT();
op_jump: {
  const int32_t t = r0;
  POP();
  if ((uint32_t)t >= count) {
    VM_Drop("VM program counter out of range in OP_JUMP");
  }
  // The checker proved the constant target of a static jump. Anything else must stay
  // in its procedure, at a place a jump may reach, at the depth that place expects.
  if (t != ins->value || t == 0) {
    const vmInstruction_t *target = &code[t];
    if (!(target->flags & VMF_JUMP_TARGET) || target->op == OP_ENTER ||
        target->proc != ins->proc || target->opStack + 4 != ins->opStack) {
      VM_BadTarget();
    }
  }
  BRANCH_BUDGET();
  JUMP_TO(code + t);
}
op_eq:  CMP_JUMP(a == b);
op_ne:  CMP_JUMP(a != b);
op_lti: CMP_JUMP(a < b);
op_lei: CMP_JUMP(a <= b);
op_gti: CMP_JUMP(a > b);
op_gei: CMP_JUMP(a >= b);
op_ltu: CMP_JUMP((uint32_t)a < (uint32_t)b);
op_leu: CMP_JUMP((uint32_t)a <= (uint32_t)b);
op_gtu: CMP_JUMP((uint32_t)a > (uint32_t)b);
op_geu: CMP_JUMP((uint32_t)a >= (uint32_t)b);
op_eqf: CMP_JUMP(!(VM_F(a) < VM_F(b) || VM_F(a) > VM_F(b)));
op_nef: CMP_JUMP(VM_F(a) < VM_F(b) || VM_F(a) > VM_F(b));
op_ltf: CMP_JUMP(VM_F(a) < VM_F(b));
op_lef: CMP_JUMP(VM_F(a) <= VM_F(b));
op_gtf: CMP_JUMP(VM_F(a) > VM_F(b));
op_gef: CMP_JUMP(VM_F(a) >= VM_F(b));
op_load1:
  r0 = data[(uint32_t)r0 & mask];
  NEXT();
op_load2: {
  uint16_t v;
  memcpy(&v, data + ((uint32_t)r0 & mask), 2);
  r0 = v;
  NEXT();
}
op_load4:
  r0 = VM_Load4(data + ((uint32_t)r0 & mask));
  NEXT();
op_store1:
  data[(uint32_t)sp[-1] & mask] = (uint8_t)r0;
  POP2();
  NEXT();
op_store2: {
  const uint16_t v = (uint16_t)r0;
  memcpy(data + ((uint32_t)sp[-1] & mask), &v, 2);
  POP2();
  NEXT();
}
op_store4:
  VM_Store4(data + ((uint32_t)sp[-1] & mask), r0);
  POP2();
  NEXT();
op_arg:
  VM_Store4(fp + ins->value, r0);
  POP();
  NEXT();
op_bcopy:
  VM_BlockCopy(vm, (uint32_t)sp[-1], (uint32_t)r0, (uint32_t)ins->value);
  POP2();
  NEXT();
op_sex8:
  r0 = (int8_t)r0;
  NEXT();
op_sex16:
  r0 = (int16_t)r0;
  NEXT();
op_negi:
  r0 = (int32_t)(0u - (uint32_t)r0);
  NEXT();
op_add:
  BINOP((int32_t)((uint32_t)a + (uint32_t)b));
op_sub:
  BINOP((int32_t)((uint32_t)a - (uint32_t)b));
op_divi:
  if (r0 == 0 || (r0 == -1 && sp[-1] == INT_MIN)) VM_DivideFault(r0 == 0, ins);
  BINOP(a / b);
op_divu:
  if (r0 == 0) VM_DivideFault(true, ins);
  BINOP((int32_t)((uint32_t)a / (uint32_t)b));
op_modi:
  if (r0 == 0 || (r0 == -1 && sp[-1] == INT_MIN)) VM_DivideFault(r0 == 0, ins);
  BINOP(a % b);
op_modu:
  if (r0 == 0) VM_DivideFault(true, ins);
  BINOP((int32_t)((uint32_t)a % (uint32_t)b));
op_muli:
op_mulu:
  BINOP((int32_t)((uint32_t)a * (uint32_t)b));
op_band:
  BINOP(a & b);
op_bor:
  BINOP(a | b);
op_bxor:
  BINOP(a ^ b);
op_bcom:
  r0 = ~r0;
  NEXT();
op_lsh:
  BINOP((int32_t)((uint32_t)a << (b & 31)));
op_rshi:
  BINOP(a >> (b & 31));
op_rshu:
  BINOP((int32_t)((uint32_t)a >> (b & 31)));
op_negf:
  r0 = (int32_t)((uint32_t)r0 ^ 0x80000000u);
  NEXT();
op_addf:
  BINOP(VM_I(VM_F(a) + VM_F(b)));
op_subf:
  BINOP(VM_I(VM_F(a) - VM_F(b)));
op_divf:
  BINOP(VM_I(VM_F(a) / VM_F(b)));
op_mulf:
  BINOP(VM_I(VM_F(a) * VM_F(b)));
op_cvif:
  r0 = VM_I((float)r0);
  NEXT();
op_cvfi: {
  const float f = VM_F(r0);
  r0 = (f >= -2147483648.0f && f < 2147483648.0f) ? (int32_t)f : INT_MIN;
  NEXT();
}
op_f60:
  PUSH(VM_Load4(fp + ins->value));
  ins++;
  NEXT();
op_f61:
  PUSH(VM_Load4(fp + ins->value));
  PUSH(ins[2].value);
  ins += 2;
  NEXT();
op_f62:
  PUSH(PS + ins->value);
  PUSH(PS + ins[1].value);
  ins++;
  NEXT();
op_f63:
  PUSH(PS + ins->value);
  PUSH(VM_Load4(fp + ins[1].value));
  ins += 2;
  NEXT();
op_const_add:
  r0 = (int32_t)((uint32_t)r0 + (uint32_t)ins->value);
  ins++;
  NEXT();
op_const_sub:
  r0 = (int32_t)((uint32_t)r0 - (uint32_t)ins->value);
  ins++;
  NEXT();
op_const_jump:
  BRANCH_BUDGET();
  JUMP_TO(VM_AT(ins->value));
// A constant call, written out at each of its uses so that each has its own jump to
// the callee's entry. The checker proved the target an OP_ENTER: its entry runs from
// here.
#define CONST_CALL_BODY()                \
  do {                                   \
    VM_Store4(fp, ins[1].value);         \
    PUSH_RETURN(ins + 2);                \
    ins = VM_AT(ins->value);             \
    goto *enterDispatch[ins->pad];       \
  } while (0)
op_const_call:
  CONST_CALL_BODY();
op_const_syscall:
  VM_Store4(fp, ins[1].value);
  PUSH(VM_SystemCall(vm, data, PS, ins->value));
  ins++;
  NEXT();

// The longer fused forms. ins points at the first record of the sequence, so ins[k] is
// record k of it.
#define LOCAL4(offset) VM_Load4(fp + (offset))
// Taken and not taken dispatch on their own, so each jump learns one successor.
#define FUSED_JUMP(cond, jumpRecord, length) \
  do {                                       \
    if (cond) {                              \
      BRANCH_BUDGET();                       \
      JUMP_TO(VM_AT((jumpRecord).value));    \
    }                                        \
    ins += (length) - 1;                     \
    NEXT();                                  \
  } while (0)
// The tests of two locals and of a local and a constant, on the records at ins.
#define LLJ_TEST(cond)                       \
  do {                                       \
    const int32_t a = LOCAL4(ins->value);    \
    const int32_t b = LOCAL4(ins[2].value);  \
    FUSED_JUMP(cond, ins[4], 5);             \
  } while (0)
#define LCJ_OPERANDS()                       \
  const int32_t a = LOCAL4(ins->value);      \
  const int32_t b = ins[2].value
#define LCJ_TEST(cond)                       \
  do {                                       \
    LCJ_OPERANDS();                          \
    FUSED_JUMP(cond, ins[3], 4);             \
  } while (0)
#define H_LLJ(name, cond) \
  op_llj_##name:          \
  LLJ_TEST(cond);
#define H_LCJ(name, cond) \
  op_lcj_##name:          \
  LCJ_TEST(cond);
#define H_RLJ(name, cond)                    \
  op_rlj_##name: {                           \
    const int32_t a = r0;                    \
    const int32_t b = LOCAL4(ins->value);    \
    POP();                                   \
    FUSED_JUMP(cond, ins[2], 3);             \
  }
#define H_RCJ(name, cond)                    \
  op_rcj_##name: {                           \
    const int32_t a = r0;                    \
    const int32_t b = ins->value;            \
    POP();                                   \
    FUSED_JUMP(cond, ins[1], 2);             \
  }
#define H_LLB(name, expr)                    \
  op_llb_##name: {                           \
    const int32_t a = LOCAL4(ins->value);    \
    const int32_t b = LOCAL4(ins[2].value);  \
    PUSH(expr);                              \
    ins += 4;                                \
    NEXT();                                  \
  }
#define H_LCB(name, expr)                    \
  op_lcb_##name: {                           \
    const int32_t a = LOCAL4(ins->value);    \
    const int32_t b = ins[2].value;          \
    PUSH(expr);                              \
    ins += 3;                                \
    NEXT();                                  \
  }
#define H_RLB(name, expr)                    \
  op_rlb_##name: {                           \
    const int32_t a = r0;                    \
    const int32_t b = LOCAL4(ins->value);    \
    r0 = (expr);                             \
    ins += 2;                                \
    NEXT();                                  \
  }
#define H_RCB(name, expr)                    \
  op_rcb_##name: {                           \
    const int32_t a = r0;                    \
    const int32_t b = ins->value;            \
    r0 = (expr);                             \
    ins += 1;                                \
    NEXT();                                  \
  }
#define H_BST(name, expr)                                        \
  op_bst_##name: {                                               \
    const int32_t a = sp[-1];                                    \
    const int32_t b = r0;                                        \
    VM_Store4(data + ((uint32_t)sp[-2] & mask), (expr));         \
    sp -= 3;                                                     \
    r0 = sp[0];                                                  \
    ins += 1;                                                    \
    NEXT();                                                      \
  }
#define H_LUPD(name, expr)                                           \
  op_lupd_##name: {                                                  \
    const int32_t a = LOCAL4(ins[1].value);                          \
    const int32_t b = ins[3].value;                                  \
    VM_Store4(fp + ins->value, (expr));                              \
    ins += 5;                                                        \
    NEXT();                                                          \
  }
#define H_LLCB(name, expr)                   \
  op_llcb_##name: {                          \
    const int32_t a = LOCAL4(ins[1].value);  \
    const int32_t b = ins[3].value;          \
    PUSH(PS + ins->value);                   \
    PUSH(expr);                              \
    ins += 4;                                \
    NEXT();                                  \
  }
#define H_RLBL(name, expr)                   \
  op_rlbl_##name: {                          \
    const int32_t a = r0;                    \
    const int32_t b = LOCAL4(ins->value);    \
    r0 = (expr);                             \
    ins += 3;                                \
    LEAVE_BODY();                            \
  }
// The argument goes straight to its slot; the call then runs as its own fused
// record makes it.
#define LCBAC_BODY(expr)                                     \
  do {                                                       \
    const int32_t a = LOCAL4(ins->value);                    \
    const int32_t b = ins[2].value;                          \
    VM_Store4(fp + ins[4].value, (expr));                    \
    ins += 5;                                                \
    CONST_CALL_BODY();                                       \
  } while (0)
#define H_LCBAC(name, expr) \
  op_lcbac_##name:          \
  LCBAC_BODY(expr);
// The address, or the store, then the call exactly as the next record makes it.
#define H_LLCBAC(name, expr)  \
  op_llcbac_##name:           \
  PUSH(PS + ins->value);      \
  ins++;                      \
  LCBAC_BODY(expr);
#define H_STLCBAC(name, expr)                        \
  op_stlcbac_##name:                                 \
  VM_Store4(data + ((uint32_t)sp[-1] & mask), r0);   \
  POP2();                                            \
  ins++;                                             \
  LCBAC_BODY(expr);
  VM_FUSED_CONDS(H_LLJ)
  VM_FUSED_CONDS(H_LCJ)
// The jump, then the test at its target exactly as the target's own record makes it.
#define H_JLLJ(name, cond)    \
  op_jllj_##name:             \
  BRANCH_BUDGET();            \
  ins = VM_AT(ins->value);    \
  LLJ_TEST(cond);
#define H_JLCJ(name, cond)    \
  op_jlcj_##name:             \
  BRANCH_BUDGET();            \
  ins = VM_AT(ins->value);    \
  LCJ_TEST(cond);
  VM_FUSED_CONDS(H_JLLJ)
  VM_FUSED_CONDS(H_JLCJ)
#undef H_JLLJ
#undef H_JLCJ
// The entry, then the opening test exactly as its own record makes it.
#define H_ENTER_LCJ(name, cond) \
  op_enter_lcj_##name:          \
  ENTER_BODY();                 \
  ins++;                        \
  LCJ_TEST(cond);
  VM_FUSED_CONDS(H_ENTER_LCJ)
#undef H_ENTER_LCJ
// The same, where the test falls through to LOCAL a, LOAD4, LEAVE v, run as its own
// record makes it, and jumps past them.
#define H_ENTER_LCJR(name, cond)             \
  op_enter_lcjr_##name: {                    \
    ENTER_BODY();                            \
    ins++;                                   \
    LCJ_OPERANDS();                          \
    if (cond) {                              \
      BRANCH_BUDGET();                       \
      JUMP_TO(ins + 7);                      \
    }                                        \
    PUSH(LOCAL4(ins[4].value));              \
    ins += 6;                                \
    LEAVE_BODY();                            \
  }
  VM_FUSED_CONDS(H_ENTER_LCJR)
#undef H_ENTER_LCJR
#undef LLJ_TEST
#undef LCJ_OPERANDS
#undef LCJ_TEST
  VM_FUSED_CONDS(H_RLJ)
  VM_FUSED_CONDS(H_RCJ)
  VM_FUSED_BINOPS(H_LLB)
  VM_FUSED_BINOPS(H_LCB)
  VM_FUSED_BINOPS(H_RLB)
  VM_FUSED_BINOPS(H_RCB)
  VM_FUSED_BINOPS(H_BST)
  VM_FUSED_BINOPS(H_LUPD)
  VM_FUSED_BINOPS(H_LLCB)
  VM_FUSED_BINOPS(H_RLBL)
  VM_FUSED_BINOPS(H_LCBAC)
  VM_FUSED_BINOPS(H_LLCBAC)
  VM_FUSED_BINOPS(H_STLCBAC)
op_f_lstc:
  VM_Store4(fp + ins->value, ins[1].value);
  ins += 2;
  NEXT();
op_f_argcall:
  // The argument, then the call exactly as its own fused record makes it.
  VM_Store4(fp + ins->value, r0);
  POP();
  ins++;
  CONST_CALL_BODY();
op_f_carg:
  VM_Store4(fp + ins[1].value, ins->value);
  ins++;
  NEXT();
op_f_retlocal:
  PUSH(LOCAL4(ins->value));
  ins += 2;
  LEAVE_BODY();
op_f_update_start:
  ins += 2;
  NEXT();
#define H_UPDATE(name, expr)                                        \
  op_update_##name: {                                               \
    const int32_t a = LOCAL4(ins->value);                           \
    const int32_t b = r0;                                           \
    VM_Store4(fp + ins->value, (expr));                             \
    POP();                                                          \
    ins++;                                                          \
    NEXT();                                                         \
  }
  VM_FUSED_BINOPS(H_UPDATE)
#undef H_UPDATE
op_end:
  VM_Drop("VM program counter out of range");
op_f_exit:
  // The run's own return (its index is -1).
  if (sp - stack != 2) {
    VM_Drop("Interpreter error: opStack = %ld", (long)(sp - stack));
  }
  vm->programStack = saved;
  return r0;
#undef LOCAL4
#undef FUSED_JUMP
#undef H_LLJ
#undef H_LCJ
#undef H_RLJ
#undef H_RCJ
#undef H_LLB
#undef H_LCB
#undef H_RLB
#undef H_RCB
#undef H_BST
#undef H_LUPD
#undef H_LLCB
#undef H_RLBL
#undef H_LCBAC
#undef LCBAC_BODY
#undef H_LLCBAC
#undef H_STLCBAC
#undef VM_LABEL
#undef VM_LABELS_LLJ
#undef VM_LABELS_LCJ
#undef VM_LABELS_RLJ
#undef VM_LABELS_RCJ
#undef VM_LABELS_LLB
#undef VM_LABELS_LCB
#undef VM_LABELS_RLB
#undef VM_LABELS_RCB
#undef VM_LABELS_BST
#undef VM_LABELS_LUPD
#undef VM_LABELS_LLCB
#undef VM_LABELS_RLBL
#undef VM_LABELS_LCBAC
#undef VM_LABELS_LLCBAC
#undef VM_LABELS_STLCBAC
#undef VM_LABELS_UPDATE
#undef VM_LABELS_JLLJ
#undef VM_LABELS_JLCJ
#undef VM_LABELS_ENTER_LCJ
#undef VM_LABELS_ENTER_LCJR
#undef ENTER_BODY
#undef PS

#undef LEAVE_BODY
#undef PUSH_RETURN
#undef CONST_CALL_BODY
#undef NEXT
#undef VM_AT
#undef CMP_JUMP
#undef PUSH
#undef POP
#undef POP2
#undef BINOP
#undef BRANCH_BUDGET
}

int32_t VM_RunInterpreted(virtualMachine_t *vm, int n, const int32_t *words) {
  return vm_branchLimit > 0 ? VM_Interpret<true>(vm, n, words) : VM_Interpret<false>(vm, n, words);
}
