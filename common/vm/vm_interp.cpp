// The interpreter: runs a checked module one decoded instruction at a time. Addresses
// from the operand stack are masked into the data segment; frame offsets were bounded
// by the checker; call and jump targets and returns are tested as they happen.
#include <bit>
#include <climits>
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/vm/vm_local.h"

int32_t vm_branchLimit;

// Records past the last instruction: reaching one means control left the code.
#define OP_END_OF_CODE 64

void VM_BlockCopy(virtualMachine_t *vm, uint32_t dst, uint32_t src, uint32_t n) {
  const uint32_t size = vm->dataMask + 1;
  dst &= vm->dataMask;
  src &= vm->dataMask;
  if (n > size - dst || n > size - src) {
    Com_Error(ERR_DROP, "VM block copy out of data segment");
  }
  memmove(vm->dataBase + dst, vm->dataBase + src, n);
}

int VM_PrepareInterpreter2(virtualMachine_t *vm, const uint8_t *image) {
  vmImageHeader_t h;
  VM_ReadHeader(image, &h);
  const int count = h.instructionCount;
  vmInstruction_t *buf =
      (vmInstruction_t *)Hunk_Alloc(count * (int)sizeof(vmInstruction_t) + 96, h_high);
  memset(buf, 0, (size_t)count * sizeof(vmInstruction_t) + 96);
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

  for (int i = 0; i < count;) {
    if (buf[i].op != OP_LOCAL) {
      i++;
    } else if (buf[i + 1].op == OP_LOAD4) {
      if (buf[i + 2].op == OP_CONST) {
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
  for (int k = 0; k < 8; k++) {
    buf[count + k].op = OP_END_OF_CODE;
  }
  if (!vm->returnStack) {
    vm->returnStack = (int32_t *)Hunk_Alloc((VM_STACK_SIZE / 4 + 1) * 4, h_high);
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
  Com_Error(ERR_DROP, "program tried to execute code at bad location inside VM");
}

[[noreturn]] static void VM_DivideFault(bool byZero, const void *at) {
  // The same end the processor's fault would take, without relying on it.
  Com_Error(ERR_DROP, "Unhandled exception caught\n%s at address %p",
            byZero ? "integer divide by zero" : "integer overflow", (const void *)at);
}

int32_t VM_RunInterpreted(virtualMachine_t *vm, int n, const int32_t *words) {
  const vmInstruction_t *const code = (const vmInstruction_t *)vm->codeBase;
  uint8_t *const data = vm->dataBase;
  const uint32_t mask = vm->dataMask;
  const uint32_t count = (uint32_t)vm->instructionCount;
  int32_t *const returnStack = vm->returnStack;
  const int32_t bottom = vm->stackBottom;
  const int32_t saved = vm->programStack;
  int32_t ps = saved - 24;
  if (ps < bottom) {
    Com_Error(ERR_DROP, "VM programStack overflow");
  }
  if (n > 4) {
    n = 4;
  }
  for (int k = 0; k < n; k++) {
    VM_Store4(data + ps + 8 + 4 * k, words[k]);
  }
  VM_Store4(data + ps, -1);
  VM_Store4(data + ps + 4, 0);
  returnStack[(ps - bottom) >> 2] = -1;

  int32_t stack[VM_OPSTACK_WORDS + 8];
  stack[0] = stack[1] = 0;
  int32_t *sp = stack + 1;  // sp[0] is top, sp[-1] next
  int32_t pc = 0;
  const vmInstruction_t *ins;
  // Only fuzzing bounds a call's work; a module may otherwise loop as long as it likes.
  const bool limited = vm_branchLimit > 0;
  int32_t budget = vm_branchLimit;

  static const void *const dispatch[65] = {
      &&op_nop,   &&op_ignore, &&op_break, &&op_enter, &&op_leave, &&op_call,  &&op_push,
      &&op_pop,   &&op_const,  &&op_local, &&op_jump,  &&op_eq,    &&op_ne,    &&op_lti,
      &&op_lei,   &&op_gti,    &&op_gei,   &&op_ltu,   &&op_leu,   &&op_gtu,   &&op_geu,
      &&op_eqf,   &&op_nef,    &&op_ltf,   &&op_lef,   &&op_gtf,   &&op_gef,   &&op_load1,
      &&op_load2, &&op_load4,  &&op_store1, &&op_store2, &&op_store4, &&op_arg, &&op_bcopy,
      &&op_sex8,  &&op_sex16,  &&op_negi,  &&op_add,   &&op_sub,   &&op_divi,  &&op_divu,
      &&op_modi,  &&op_modu,   &&op_muli,  &&op_mulu,  &&op_band,  &&op_bor,   &&op_bxor,
      &&op_bcom,  &&op_lsh,    &&op_rshi,  &&op_rshu,  &&op_negf,  &&op_addf,  &&op_subf,
      &&op_divf,  &&op_mulf,   &&op_cvif,  &&op_cvfi,  &&op_f60,   &&op_f61,   &&op_f62,
      &&op_f63,   &&op_end};

#define NEXT()                   \
  do {                           \
    ins = &code[pc++];           \
    goto *dispatch[ins->op];     \
  } while (0)
#define BRANCH_BUDGET()                                   \
  do {                                                    \
    if (limited && --budget < 0) {                        \
      Com_Error(ERR_DROP, "VM branch limit reached");     \
    }                                                     \
  } while (0)
#define CMP_JUMP(cond)           \
  do {                           \
    sp -= 2;                     \
    if (cond) {                  \
      pc = ins->value;           \
      BRANCH_BUDGET();           \
    }                            \
    NEXT();                      \
  } while (0)

  NEXT();

op_nop:
  NEXT();
op_ignore:
  pc += ins->value;
  NEXT();
op_break:
  vm->breakCount++;
  NEXT();
op_enter:
  ps -= ins->value;
  if (ps < bottom) {
    Com_Error(ERR_DROP, "VM programStack overflow");
  }
  if ((sp - stack) + ins->opStack / 4 >= VM_OPSTACK_WORDS - 1) {
    Com_Error(ERR_DROP, "VM opStack overflow");
  }
  NEXT();
op_leave: {
  ps += ins->value;
  const int32_t slot = (ps - bottom) >> 2;
  if (ps < bottom || slot > VM_STACK_SIZE / 4) {
    Com_Error(ERR_DROP, "VM program counter out of range in OP_LEAVE");
  }
  const int32_t r = VM_Load4(data + ps);
  // The index in module memory is what the module sees; the copy outside it decides.
  if (r != returnStack[slot]) {
    Com_Error(ERR_DROP, "VM return address overwritten in OP_LEAVE");
  }
  if (r == -1) {
    if (sp - stack != 2) {
      Com_Error(ERR_DROP, "Interpreter error: opStack = %ld", (long)(sp - stack));
    }
    vm->programStack = saved;
    return sp[0];
  }
  if ((uint32_t)r >= count) {
    Com_Error(ERR_DROP, "VM program counter out of range in OP_LEAVE");
  }
  pc = r;
  NEXT();
}
op_call: {
  VM_Store4(data + ps, pc);
  const int32_t t = sp[0];
  if (t < 0) {
    vm->programStack = ps - 8;
    VM_Store4(data + ps + 4, -t - 1);
    intptr_t args[16];
    for (int k = 0; k < 16; k++) {
      args[k] = (intptr_t)VM_Load4(data + ps + 4 + 4 * k);
    }
    const int32_t returnPc = pc;
    Sys_LeaveModuleCode();
    const intptr_t r = vm->systemCall(args);
    Sys_EnterModuleCode();
    sp[0] = (int32_t)r;
    // Back to the call site, whatever the handler did to module memory.
    pc = returnPc;
    NEXT();
  }
  if ((uint32_t)t >= count) {
    Com_Error(ERR_DROP, "VM program counter out of range in OP_CALL");
  }
  if (code[t].op != OP_ENTER) {
    VM_BadTarget();
  }
  returnStack[(ps - bottom) >> 2] = pc;
  sp--;
  pc = t;
  NEXT();
}
op_push:
  sp++;
  sp[0] = 0;
  NEXT();
op_pop:
  sp--;
  NEXT();
op_const:
  *++sp = ins->value;
  NEXT();
op_local:
  *++sp = ps + ins->value;
  NEXT();
op_jump: {
  const int32_t t = *sp--;
  if ((uint32_t)t >= count) {
    Com_Error(ERR_DROP, "VM program counter out of range in OP_JUMP");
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
  pc = t;
  BRANCH_BUDGET();
  NEXT();
}
op_eq:  CMP_JUMP(sp[1] == sp[2]);
op_ne:  CMP_JUMP(sp[1] != sp[2]);
op_lti: CMP_JUMP(sp[1] < sp[2]);
op_lei: CMP_JUMP(sp[1] <= sp[2]);
op_gti: CMP_JUMP(sp[1] > sp[2]);
op_gei: CMP_JUMP(sp[1] >= sp[2]);
op_ltu: CMP_JUMP((uint32_t)sp[1] < (uint32_t)sp[2]);
op_leu: CMP_JUMP((uint32_t)sp[1] <= (uint32_t)sp[2]);
op_gtu: CMP_JUMP((uint32_t)sp[1] > (uint32_t)sp[2]);
op_geu: CMP_JUMP((uint32_t)sp[1] >= (uint32_t)sp[2]);
op_eqf: CMP_JUMP(!(VM_F(sp[1]) < VM_F(sp[2]) || VM_F(sp[1]) > VM_F(sp[2])));
op_nef: CMP_JUMP(VM_F(sp[1]) < VM_F(sp[2]) || VM_F(sp[1]) > VM_F(sp[2]));
op_ltf: CMP_JUMP(VM_F(sp[1]) < VM_F(sp[2]));
op_lef: CMP_JUMP(VM_F(sp[1]) <= VM_F(sp[2]));
op_gtf: CMP_JUMP(VM_F(sp[1]) > VM_F(sp[2]));
op_gef: CMP_JUMP(VM_F(sp[1]) >= VM_F(sp[2]));
op_load1:
  sp[0] = data[(uint32_t)sp[0] & mask];
  NEXT();
op_load2: {
  uint16_t v;
  memcpy(&v, data + ((uint32_t)sp[0] & mask), 2);
  sp[0] = v;
  NEXT();
}
op_load4:
  sp[0] = VM_Load4(data + ((uint32_t)sp[0] & mask));
  NEXT();
op_store1:
  data[(uint32_t)sp[-1] & mask] = (uint8_t)sp[0];
  sp -= 2;
  NEXT();
op_store2: {
  const uint16_t v = (uint16_t)sp[0];
  memcpy(data + ((uint32_t)sp[-1] & mask), &v, 2);
  sp -= 2;
  NEXT();
}
op_store4:
  VM_Store4(data + ((uint32_t)sp[-1] & mask), sp[0]);
  sp -= 2;
  NEXT();
op_arg:
  VM_Store4(data + ps + ins->value, *sp--);
  NEXT();
op_bcopy:
  VM_BlockCopy(vm, (uint32_t)sp[-1], (uint32_t)sp[0], (uint32_t)ins->value);
  sp -= 2;
  NEXT();
op_sex8:
  sp[0] = (int8_t)sp[0];
  NEXT();
op_sex16:
  sp[0] = (int16_t)sp[0];
  NEXT();
op_negi:
  sp[0] = (int32_t)(0u - (uint32_t)sp[0]);
  NEXT();
op_add:
  sp[-1] = (int32_t)((uint32_t)sp[-1] + (uint32_t)sp[0]);
  sp--;
  NEXT();
op_sub:
  sp[-1] = (int32_t)((uint32_t)sp[-1] - (uint32_t)sp[0]);
  sp--;
  NEXT();
op_divi:
  if (sp[0] == 0 || (sp[0] == -1 && sp[-1] == INT_MIN)) VM_DivideFault(sp[0] == 0, ins);
  sp[-1] = sp[-1] / sp[0];
  sp--;
  NEXT();
op_divu:
  if (sp[0] == 0) VM_DivideFault(true, ins);
  sp[-1] = (int32_t)((uint32_t)sp[-1] / (uint32_t)sp[0]);
  sp--;
  NEXT();
op_modi:
  if (sp[0] == 0 || (sp[0] == -1 && sp[-1] == INT_MIN)) VM_DivideFault(sp[0] == 0, ins);
  sp[-1] = sp[-1] % sp[0];
  sp--;
  NEXT();
op_modu:
  if (sp[0] == 0) VM_DivideFault(true, ins);
  sp[-1] = (int32_t)((uint32_t)sp[-1] % (uint32_t)sp[0]);
  sp--;
  NEXT();
op_muli:
op_mulu:
  sp[-1] = (int32_t)((uint32_t)sp[-1] * (uint32_t)sp[0]);
  sp--;
  NEXT();
op_band:
  sp[-1] &= sp[0];
  sp--;
  NEXT();
op_bor:
  sp[-1] |= sp[0];
  sp--;
  NEXT();
op_bxor:
  sp[-1] ^= sp[0];
  sp--;
  NEXT();
op_bcom:
  sp[0] = ~sp[0];
  NEXT();
op_lsh:
  sp[-1] = (int32_t)((uint32_t)sp[-1] << (sp[0] & 31));
  sp--;
  NEXT();
op_rshi:
  sp[-1] = sp[-1] >> (sp[0] & 31);
  sp--;
  NEXT();
op_rshu:
  sp[-1] = (int32_t)((uint32_t)sp[-1] >> (sp[0] & 31));
  sp--;
  NEXT();
op_negf:
  sp[0] = (int32_t)((uint32_t)sp[0] ^ 0x80000000u);
  NEXT();
op_addf:
  sp[-1] = VM_I(VM_F(sp[-1]) + VM_F(sp[0]));
  sp--;
  NEXT();
op_subf:
  sp[-1] = VM_I(VM_F(sp[-1]) - VM_F(sp[0]));
  sp--;
  NEXT();
op_divf:
  sp[-1] = VM_I(VM_F(sp[-1]) / VM_F(sp[0]));
  sp--;
  NEXT();
op_mulf:
  sp[-1] = VM_I(VM_F(sp[-1]) * VM_F(sp[0]));
  sp--;
  NEXT();
op_cvif:
  sp[0] = VM_I((float)sp[0]);
  NEXT();
op_cvfi: {
  const float f = VM_F(sp[0]);
  sp[0] = (f >= -2147483648.0f && f < 2147483648.0f) ? (int32_t)f : INT_MIN;
  NEXT();
}
op_f60:
  *++sp = VM_Load4(data + ps + ins->value);
  pc++;
  NEXT();
op_f61:
  *++sp = VM_Load4(data + ps + ins->value);
  *++sp = code[pc + 1].value;
  pc += 2;
  NEXT();
op_f62:
  *++sp = ps + ins->value;
  *++sp = ps + code[pc].value;
  pc++;
  NEXT();
op_f63:
  *++sp = ps + ins->value;
  *++sp = VM_Load4(data + ps + code[pc].value);
  pc += 2;
  NEXT();
op_end:
  Com_Error(ERR_DROP, "VM program counter out of range");
#undef NEXT
#undef CMP_JUMP
#undef BRANCH_BUDGET
}
