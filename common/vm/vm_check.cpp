// Decoding a module's code segment into instruction records and proving the whole
// image before anything runs: stack depths, procedure shapes, jump and call targets
// and every address known at load time. Then the pattern rewrites and the patches of
// known images.
#include <cstdio>
#include <cstring>

#include "common/core/common.h"
#include "common/vm/vm_local.h"

// Turns raw code bytes into instruction records and proves them before they are run.
// VM_DecodeInstructions fills the records from this table, whose columns are the operand size in
// bytes, the change of the operand stack in bytes, and flags. VM_CheckInstructions needs those
// records and returns null or a message; it marks jump targets, float producers and proven
// accesses in the flags, then shortens some patterns through VM_BlankInstructions.
// VM_ApplyModuleFixes edits the records or data of images it recognizes by checksum and size.
const vmOpInfo_t vm_opInfo[OP_MAX] = {
    {"OP_UNDEF", 0, 0, 0},       {"OP_IGNORE", 0, 0, 0},      {"OP_BREAK", 0, 0, 0},
    {"OP_ENTER", 4, 0, 0},       {"OP_LEAVE", 4, -4, 0},      {"OP_CALL", 0, 0, 0},
    {"OP_PUSH", 0, 4, 0},        {"OP_POP", 0, -4, 0},        {"OP_CONST", 4, 4, 0},
    {"OP_LOCAL", 4, 4, 0},       {"OP_JUMP", 0, -4, 0},       {"OP_EQ", 4, -8, VMOPF_COND},
    {"OP_NE", 4, -8, VMOPF_COND}, {"OP_LTI", 4, -8, VMOPF_COND}, {"OP_LEI", 4, -8, VMOPF_COND},
    {"OP_GTI", 4, -8, VMOPF_COND}, {"OP_GEI", 4, -8, VMOPF_COND}, {"OP_LTU", 4, -8, VMOPF_COND},
    {"OP_LEU", 4, -8, VMOPF_COND}, {"OP_GTU", 4, -8, VMOPF_COND}, {"OP_GEU", 4, -8, VMOPF_COND},
    {"OP_EQF", 4, -8, VMOPF_COND | VMOPF_FLOAT}, {"OP_NEF", 4, -8, VMOPF_COND | VMOPF_FLOAT},
    {"OP_LTF", 4, -8, VMOPF_COND | VMOPF_FLOAT}, {"OP_LEF", 4, -8, VMOPF_COND | VMOPF_FLOAT},
    {"OP_GTF", 4, -8, VMOPF_COND | VMOPF_FLOAT}, {"OP_GEF", 4, -8, VMOPF_COND | VMOPF_FLOAT},
    {"OP_LOAD1", 0, 0, 0},       {"OP_LOAD2", 0, 0, 0},       {"OP_LOAD4", 0, 0, 0},
    {"OP_STORE1", 0, -8, 0},     {"OP_STORE2", 0, -8, 0},     {"OP_STORE4", 0, -8, 0},
    {"OP_ARG", 1, -4, 0},        {"OP_BLOCK_COPY", 4, -8, 0}, {"OP_SEX8", 0, 0, 0},
    {"OP_SEX16", 0, 0, 0},       {"OP_NEGI", 0, 0, 0},        {"OP_ADD", 0, -4, 0},
    {"OP_SUB", 0, -4, 0},        {"OP_DIVI", 0, -4, 0},       {"OP_DIVU", 0, -4, 0},
    {"OP_MODI", 0, -4, 0},       {"OP_MODU", 0, -4, 0},       {"OP_MULI", 0, -4, 0},
    {"OP_MULU", 0, -4, 0},       {"OP_BAND", 0, -4, 0},       {"OP_BOR", 0, -4, 0},
    {"OP_BXOR", 0, -4, 0},       {"OP_BCOM", 0, 0, 0},        {"OP_LSH", 0, -4, 0},
    {"OP_RSHI", 0, -4, 0},       {"OP_RSHU", 0, -4, 0},       {"OP_NEGF", 0, 0, VMOPF_FLOAT},
    {"OP_ADDF", 0, -4, VMOPF_FLOAT}, {"OP_SUBF", 0, -4, VMOPF_FLOAT},
    {"OP_DIVF", 0, -4, VMOPF_FLOAT}, {"OP_MULF", 0, -4, VMOPF_FLOAT},
    {"OP_CVIF", 0, 0, 0},        {"OP_CVFI", 0, 0, VMOPF_FLOAT},
};

// Numbers from OP_MAX up have no row in the table, so they get one common name instead of an index
// past its end.
static const char *VM_OpName(int op) { return op < OP_MAX ? vm_opInfo[op].name : "OP_FUSED"; }

const char *VM_DecodeInstructions(const uint8_t *code, int codeLength, int count,
                                  vmInstruction_t *out) {
  // The message sits in a static buffer: it must not be freed, and the next bad opcode overwrites
  // it.
  static char errBuf[128];
  int pos = 0;
  int depth = 0;
  for (int i = 0; i < count; i++) {
    if (pos >= codeLength) {
      return "code_pos > code_end";
    }
    int op = code[pos];
    if (op >= OP_MAX) {
      snprintf(errBuf, sizeof(errBuf), "bad opcode %02X at offset %d", op, pos);
      return errBuf;
    }
    int size = vm_opInfo[op].operandSize;
    // The opcode byte and its operand must both fit. With 5 bytes left a 4-byte operand passes (4
    // >= 5 is false); with 4 left it fails.
    if (size >= codeLength - pos) {
      return "code_pos > code_end";
    }
    vmInstruction_t *ins = &out[i];
    ins->op = (uint8_t)op;
    // A one-byte operand is read as unsigned, 0 to 255, and an instruction without an operand gets
    // 0.
    ins->value = size == 4 ? VM_LittleLong(code + pos + 1) : size == 1 ? code[pos + 1] : 0;
    pos += 1 + size;
    ins->flags = (vm_opInfo[op].flags & VMOPF_FLOAT) ? VMF_FLOAT : 0;
    ins->proc = -1;
    // A jump takes its target from the stack. When the word was pushed by the constant just
    // before, the target is copied here so that later passes can read it from the jump itself.
    if (op == OP_JUMP && i > 0 && out[i - 1].op == OP_CONST) {
      ins->value = out[i - 1].value;
    }
    // This is the depth in bytes before the instruction runs, followed in code order without
    // regard to jumps. The narrow field could wrap on a bad image; the depth pass of
    // VM_CheckInstructions recounts in a full int and rejects such images.
    ins->opStack = (uint8_t)depth;
    depth += vm_opInfo[op].stack;
  }
  return nullptr;
}

bool VM_KnownAddressInRange(const vmInstruction_t *producer, int accessSize, int pstack,
                            uint32_t exactDataLength) {
  int64_t a = producer->value;
  // Locals above pstack lie in the caller's frame, where OP_ARG has put the arguments at byte
  // offsets up to 252; a word there ends at 255. With a frame of 16 the accepted offsets are 8 to
  // 271.
  if (producer->op == OP_LOCAL) {
    // Offsets 0..7 of a frame hold the return index and the call's own word.
    return a >= 8 && a <= (int64_t)pstack + 255;
  }
  // A constant: the whole access lies inside the image's data (signed arithmetic, so a
  // tiny data segment accepts nothing rather than everything).
  return a >= 0 && a + accessSize <= (int64_t)exactDataLength;
}

static bool VM_IsAddressProducer(const vmInstruction_t *p) {
  // A null producer, meaning nothing is known about the word, counts as an unknown address.
  return p && (p->op == OP_CONST || p->op == OP_LOCAL);
}

const char *VM_CheckInstructions(vmInstruction_t *buf, int count, const int32_t *jumpTargets,
                                 int numJumpTargets, uint32_t exactDataLength) {
  static char errBuf[128];
#define VM_FAIL(...)                                    \
  do {                                                  \
    snprintf(errBuf, sizeof(errBuf), __VA_ARGS__);      \
    return errBuf;                                      \
  } while (0)

  // Depth.
  int d = 0;
  // Every change is a multiple of 4, so depths that pass lie between 0 and 116. That keeps each
  // opStack field exact and each index into P below at 29 or less, within its 30 entries.
  for (int i = 0; i < count; i++) {
    d += vm_opInfo[buf[i].op].stack;
    if (d < 0) {
      VM_FAIL("opStack underflow at %i", i);
    }
    if (d >= 120) {
      VM_FAIL("opStack overflow at %i", i);
    }
  }
  if (count > 0 && buf[0].op != OP_ENTER) {
    // Execution starts at instruction 0; without a frame there nothing bounds it.
    VM_FAIL("instruction 0 is %s, expected %s", VM_OpName(buf[0].op), "OP_ENTER");
  }

  // Structure.
  int pstack = 0;
  // proc is the OP_ENTER of the procedure being walked, or null between procedures. Jumps are
  // accepted only to targets from startp to endp, which follow it.
  vmInstruction_t *proc = nullptr;
  int procIndex = -1;
  int startp = 0;
  int endp = count - 1;
  int op1 = OP_UNDEF;
  // P[k] is the instruction that produced the word at stack depth 4 * k. After a constant and a
  // local at depth 0, P[1] is the constant and P[2] the local, so a store that follows finds its
  // address in P[1] and its value in P[2].
  vmInstruction_t *P[30];
  memset(P, 0, sizeof(P));
  int safeStores = 0;
  int allStores = 0;

  for (int i = 0; i < count; i++) {
    vmInstruction_t *ins = &buf[i];
    const int op = ins->op;
    const vmOpInfo_t *info = &vm_opInfo[op];
    const int depthBefore = ins->opStack;
    d = depthBefore + info->stack;
    const bool isFloat = (info->flags & VMOPF_FLOAT) != 0;

    // The producer of the word on top before this instruction runs.
    vmInstruction_t *topProducer = depthBefore >= 4 ? P[depthBefore / 4] : nullptr;

    if (info->stack >= 0) {
      // The operand's producer is marked as float before this instruction takes over the entry.
      if (isFloat && P[d / 4]) {
        P[d / 4]->flags |= VMF_FLOAT;
      }
      // Instructions that leave the stack alone do not produce the top word.
      if (op != OP_UNDEF && op != OP_IGNORE && op != OP_BREAK && op != OP_ENTER) {
        P[d / 4] = ins;
      }
    } else if (info->stack == -4) {
      // For a two-operand instruction both inputs are marked: at depth 8, OP_ADDF has d = 4 and
      // marks P[1] and P[2], then becomes P[1] itself.
      if (isFloat) {
        if (P[d / 4]) P[d / 4]->flags |= VMF_FLOAT;
        if (P[d / 4 + 1]) P[d / 4 + 1]->flags |= VMF_FLOAT;
      }
      // Instructions that only consume leave the producer of the word below in place.
      if (op != OP_POP && op != OP_ARG && op != OP_JUMP && op != OP_LEAVE) {
        P[d / 4] = ins;
      }
    } else if (isFloat) {
      // A float compare pops both words and leaves nothing, so its operands sit one and two
      // entries above the new depth.
      if (P[d / 4 + 1]) P[d / 4 + 1]->flags |= VMF_FLOAT;
      if (P[d / 4 + 2]) P[d / 4 + 2]->flags |= VMF_FLOAT;
    }

    if (op == OP_ENTER) {
      // The first OP_ENTER passes because pstack is still 0. After that pstack stays nonzero, so a
      // new procedure must directly follow an OP_LEAVE.
      if (proc || (pstack != 0 && op1 != OP_LEAVE)) {
        VM_FAIL("missing proc end before %i", i);
      }
      if (ins->opStack != 0) {
        VM_FAIL("bad entry opstack %i at %i", ins->opStack, i);
      }
      // A zero frame would leave the return index where the caller keeps its own.
      if ((uint32_t)ins->value > 0xFFFF || (ins->value & 3) || ins->value == 0) {
        VM_FAIL("bad entry programStack %i at %i", ins->value, i);
      }
      pstack = ins->value;
      ins->flags |= VMF_JUMP_TARGET;
      // Jumps may not reach the procedure's own OP_ENTER, which would take a second frame without
      // a call.
      startp = i + 1;
      proc = ins;
      procIndex = i;
      ins->proc = i;
      int n;
      // The first OP_PUSH directly followed by OP_LEAVE closes the procedure. An OP_LEAVE without
      // that push is an early return and does not end it.
      for (n = i + 1; n < count - 1; n++) {
        if (buf[n].op == OP_PUSH && buf[n + 1].op == OP_LEAVE) {
          break;
        }
      }
      if (n >= count - 1) {
        VM_FAIL("missing end proc for %i", i);
      }
      buf[n + 1].flags |= VMF_PROC_END;
      // The closing push is the last permitted jump target, so no checked jump lands directly on
      // the final OP_LEAVE.
      endp = n;
      op1 = op;
      continue;
    }

    if (proc) {
      ins->proc = procIndex;
      // The procedure's OP_ENTER had depth 0, and from here on its opStack field collects the
      // greatest depth seen in the body instead.
      if (ins->opStack > proc->opStack) {
        proc->opStack = ins->opStack;
      }
    }

    switch (op) {
      case OP_LEAVE:
        // The frame given back must be the size that OP_ENTER took, or the caller would go on with
        // a shifted program stack.
        if (ins->value != pstack) {
          VM_FAIL("bad programStack %i at %i", ins->value, i);
        }
        // Exactly one word, the result, must be on the operand stack at a return.
        if (ins->opStack != 4) {
          VM_FAIL("bad opStack %i at %i", ins->opStack, i);
        }
        if (pstack & 3) {
          VM_FAIL("bad return programStack %i at %i", pstack, i);
        }
        if (op1 == OP_PUSH) {
          if (!proc) {
            VM_FAIL("unexpected proc end at %i", i);
          }
          // Between procedures there is no frame, so OP_LOCAL and OP_ARG are refused until the
          // next OP_ENTER.
          proc = nullptr;
          procIndex = -1;
          startp = i + 1;
          endp = count - 1;
        }
        break;

      case OP_EQ: case OP_NE: case OP_LTI: case OP_LEI: case OP_GTI: case OP_GEI:
      case OP_LTU: case OP_LEU: case OP_GTU: case OP_GEU:
      case OP_EQF: case OP_NEF: case OP_LTF: case OP_LEF: case OP_GTF: case OP_GEF: {
        if (ins->opStack < 8) {
          VM_FAIL("bad jump opStack %i at %i", ins->opStack, i);
        }
        int v = ins->value;
        if (v < startp || v > endp) {
          VM_FAIL("jump target %i at %i is out of range (%i,%i)", v, i - 1, startp, endp);
        }
        // Both compared words are popped before the branch, so a compare at depth 8 may only go to
        // an instruction with depth 0. This keeps the depth the same on each way into the target.
        if (buf[v].opStack != ins->opStack - 8) {
          VM_FAIL("jump target %i has bad opStack %i", v, buf[v].opStack);
        }
        buf[v].flags |= VMF_JUMP_TARGET;
        break;
      }

      case OP_CALL:
        if (ins->opStack < 4) {
          VM_FAIL("bad call opStack at %i", i);
        }
        // Only a nonnegative constant is an instruction number that can be proven here. Negative
        // constants and computed targets pass through this check untouched.
        if (op1 == OP_CONST && buf[i - 1].value >= 0) {
          int t = buf[i - 1].value;
          if (t >= count) {
            VM_FAIL("call target %i is out of range", t);
          }
          if (buf[t].op != OP_ENTER) {
            VM_FAIL("call target %i has bad opcode %s", t, VM_OpName(buf[t].op));
          }
          if (t == 0) {
            VM_FAIL("explicit vmMain call inside VM at %i", i);
          }
          buf[t].flags |= VMF_JUMP_TARGET;
        }
        break;

      case OP_LOCAL:
        if (!proc) {
          VM_FAIL("missing proc frame for %s %i at %i", "OP_LOCAL", ins->value, i);
        }
        // Only a load directly after the local is tested here; other uses of its address are
        // tested at the instruction that consumes it.
        if (buf[i + 1].op == OP_LOAD1 || buf[i + 1].op == OP_LOAD2 || buf[i + 1].op == OP_LOAD4) {
          if (ins->value < 8 || (int64_t)ins->value > (int64_t)pstack + 255) {
            VM_FAIL("bad %s address %i at %i", "OP_LOCAL", ins->value, i);
          }
        }
        break;

      case OP_JUMP:
        if (ins->opStack < 4) {
          VM_FAIL("bad jump opStack %i at %i", ins->opStack, i);
        }
        if (op1 == OP_CONST) {
          int t = ins->value;
          if (t < startp || t > endp) {
            VM_FAIL("jump target %i at %i is out of range (%i,%i)", t, i - 1, startp, endp);
          }
          // The jump pops its target word, so the destination must have a depth 4 lower than the
          // jump.
          if (buf[t].opStack != ins->opStack - 4) {
            VM_FAIL("jump target %i has bad opStack %i", t, buf[t].opStack);
          }
          if (buf[t].op == OP_ENTER) {
            VM_FAIL("jump target %i has bad opcode %s", t, VM_OpName(buf[t].op));
          }
          // With the constant at 10 and the jump at 11, a target of 10 would push and jump
          // forever.
          if (t == i - 1) {
            VM_FAIL("self loop at %i", i);
          }
          buf[t].flags |= VMF_JUMP_TARGET;
        } else if (proc) {
          // The target is unknown until run time, so the mark goes on the procedure's OP_ENTER.
          // The pass that spreads jump targets below reads it there.
          proc->flags |= VMF_COMPUTED_JUMP;
        } else {
          ins->flags |= VMF_COMPUTED_JUMP;
        }
        break;

      case OP_LOAD4: case OP_LOAD2: case OP_LOAD1: {
        // Every load whose address is a constant or a local is proven here, wherever
        // its producer sits: compiled code accesses such addresses directly.
        const int size = op == OP_LOAD4 ? 4 : op == OP_LOAD2 ? 2 : 1;
        if (VM_IsAddressProducer(topProducer)) {
          if (!VM_KnownAddressInRange(topProducer, size, pstack, exactDataLength)) {
            VM_FAIL("bad %s address %i at %i", info->name, topProducer->value,
                    (int)(topProducer - buf));
          }
          ins->flags |= VMF_SAFE;
        }
        break;
      }

      case OP_STORE1: case OP_STORE2: case OP_STORE4: {
        // d is the depth after both words are popped, so the address is one entry above it and the
        // value two.
        vmInstruction_t *A = P[d / 4 + 1];
        allStores++;
        if (VM_IsAddressProducer(A)) {
          // A store needs only its first byte inside the data; the guard holds the rest.
          if (!VM_KnownAddressInRange(A, 1, pstack, exactDataLength)) {
            VM_FAIL("bad %s address %i at %i", info->name, A->value, (int)(A - buf));
          }
          ins->flags |= VMF_SAFE;
          safeStores++;
        }
        break;
      }

      case OP_BLOCK_COPY: {
        // The destination was pushed first and the source second, so they sit in that order above
        // the new depth.
        vmInstruction_t *D = P[d / 4 + 1];
        vmInstruction_t *S = P[d / 4 + 2];
        // The unsigned compare also turns a negative count into a huge one and rejects it.
        if ((uint32_t)ins->value >= exactDataLength) {
          VM_FAIL("bad count %i for block copy at %i", ins->value, i - 1);
        }
        bool safe = true;
        if (VM_IsAddressProducer(S)) {
          if (!VM_KnownAddressInRange(S, 1, pstack, exactDataLength)) {
            VM_FAIL("bad src for block copy at %i", (int)(S - buf));
          }
          S->flags |= VMF_SAFE;
        } else {
          safe = false;
        }
        if (VM_IsAddressProducer(D)) {
          if (!VM_KnownAddressInRange(D, 1, pstack, exactDataLength)) {
            VM_FAIL("bad dst for block copy at %i", (int)(D - buf));
          }
          D->flags |= VMF_SAFE;
        } else {
          safe = false;
        }
        // The copy itself is marked only when both addresses were known; each known address is
        // marked on its producer either way.
        if (safe) {
          ins->flags |= VMF_SAFE;
        }
        break;
      }

      case OP_ARG: {
        // The operand is one byte, so arguments can be stored no higher than offset 252.
        int a = ins->value & 255;
        if (!proc) {
          VM_FAIL("missing proc frame for %s %i at %i", "OP_ARG", a, i);
        }
        // The argument word must lie wholly inside the frame and above its first 8 bytes: a frame
        // of 16 allows offsets 8 and 12.
        if (a < 8 || a > pstack - 4 || (a & 3)) {
          VM_FAIL("bad argument address %i at %i", a, i);
        }
        break;
      }

      default:
        break;
    }
    op1 = op;
  }

  // Statistics only; the test keeps an image without stores from dividing by zero.
  if (allStores) {
    Com_DPrintf("%s: safe stores - %i (%i%%)\n", "VM_CheckInstructions", safeStores,
                safeStores * 100 / allStores);
  }
  // Running off the last instruction must not be possible. OP_UNDEF is accepted there as well as a
  // return.
  if (count > 0 && buf[count - 1].op != OP_LEAVE && buf[count - 1].op != OP_UNDEF) {
    return "missing return instruction at the end of the image";
  }

  // Jump targets: from the table when every entry is sound, else by propagation.
  bool useTable = jumpTargets != nullptr;
  if (useTable) {
    // All entries are tested before the first mark is set, so one bad entry drops the whole table
    // without leaving some of its marks behind.
    for (int j = 0; j < numJumpTargets; j++) {
      int e = jumpTargets[j];
      if (e < 0 || e >= count) {
        Com_Printf("^3jump target %i set on instruction %i that is out of range [0..%i]", j, e,
                   count - 1);
        useTable = false;
        break;
      }
      // A computed jump carries nothing over on the operand stack, so its targets must have depth
      // 0.
      if (buf[e].opStack != 0) {
        Com_Printf("^3jump target %i set on instruction %i (%s) with bad opStack %i\n", j, e,
                   VM_OpName(buf[e].op), buf[e].opStack);
        useTable = false;
        break;
      }
    }
    if (useTable) {
      for (int j = 0; j < numJumpTargets; j++) {
        buf[jumpTargets[j]].flags |= VMF_JUMP_TARGET;
      }
    }
  }
  if (!useTable) {
    int s = 0;
    for (int i = 0; i < count; i++) {
      vmInstruction_t *ins = &buf[i];
      if (ins->op == OP_ENTER) {
        // Without a usable table, a computed jump might land on any instruction of depth 0, so all
        // of these in a procedure that has one become targets. Each OP_ENTER sets s anew, which
        // keeps the marking within its procedure.
        s = (ins->flags & VMF_COMPUTED_JUMP) ? 1 : 0;
        continue;
      }
      if (ins->flags & VMF_COMPUTED_JUMP) {
        s = 1;
      }
      if (ins->opStack != 0) {
        ins->flags &= (uint8_t)~VMF_JUMP_TARGET;
      } else if (s) {
        ins->flags |= VMF_JUMP_TARGET;
      }
    }
  }

  // Rewrites into shorter equivalents. None of them touches an instruction that a
  // jump may reach in the middle of the pattern.
  auto targetIn = [&](int from, int to) {
    // Callers start at the second instruction of a pattern, because a jump to the first still runs
    // the replacement from its beginning.
    for (int k = from; k <= to && k < count; k++) {
      if (buf[k].flags & VMF_JUMP_TARGET) return true;
    }
    return false;
  };
  for (int i = 0; i < count; i++) {
    vmInstruction_t *b = &buf[i];
    // A local word stored back into itself has no effect, so all four instructions go.
    if (b[0].op == OP_LOCAL && b[1].op == OP_LOCAL && b[0].value == b[1].value &&
        b[2].op == OP_LOAD4 && b[3].op == OP_STORE4 && i + 3 < count && !targetIn(i + 1, i + 3)) {
      VM_BlankInstructions(b, 4);
      i += 3;
      continue;
    }
    // A call result is put in local t and then copied from t to a second address. If nothing else
    // uses t, the call can store straight to that address and the copy goes.
    if (b[0].op == OP_LOCAL && b[1].op == OP_CONST && b[2].op == OP_CALL && b[3].op == OP_STORE4 &&
        (b[4].op == OP_CONST || b[4].op == OP_LOCAL) && b[5].op == OP_LOCAL &&
        b[5].value == b[0].value && b[6].op == OP_LOAD4 && b[7].op == OP_STORE4 && i + 7 < count &&
        !targetIn(i + 1, i + 7)) {
      const int t = b[0].value;
      bool used = false;
      int low = i;
      int scanFrom = i + 8;
      int scanTo = count;
      bool stopAtEnd = true;
      // The scan starts behind the pattern and runs to the procedure's end. A jump back before the
      // part already covered adds the code from its target up to there: with the pattern at 100
      // and a jump to 80, instructions 80 to 99 are scanned next, and so on until no jump goes
      // lower.
      for (;;) {
        int lowest = low;
        for (int k = scanFrom; k < scanTo; k++) {
          const vmInstruction_t *x = &buf[k];
          // Any mention of t counts as a use, even one that only takes its address or writes to
          // it.
          if (x->op == OP_LOCAL && x->value == t) {
            used = true;
            break;
          }
          if ((vm_opInfo[x->op].flags & VMOPF_COND) ||
              (x->op == OP_JUMP && x->value != 0 && k > 0 && buf[k - 1].op == OP_CONST)) {
            if (x->value < lowest) lowest = x->value;
          }
          if (stopAtEnd && x->op == OP_PUSH && buf[k + 1].op == OP_LEAVE) {
            break;
          }
        }
        if (used || lowest >= low) {
          break;
        }
        scanFrom = lowest;
        scanTo = low;
        low = lowest;
      }
      if (!used) {
        // The new address was already proven as the target of the store in b[7], so the remaining
        // store in b[3] still has a checked address.
        b[0].op = b[4].op;
        b[0].value = b[4].value;
        VM_BlankInstructions(&b[4], 4);
      }
      i += 7;
      continue;
    }
    // A constant and jump behind an early return cannot be reached when neither is a jump target.
    // They are removed only if they lead to the procedure's closing push and leave.
    if (b[0].op == OP_LEAVE && !(b[0].flags & VMF_PROC_END) && b[1].op == OP_CONST &&
        !(b[1].flags & VMF_JUMP_TARGET) && b[2].op == OP_JUMP && i + 2 < count &&
        !targetIn(i + 2, i + 2)) {
      int t = b[1].value;
      if (t >= 0 && t + 1 < count && buf[t].op == OP_PUSH && (buf[t + 1].flags & VMF_PROC_END)) {
        VM_BlankInstructions(&b[1], 2);
        i += 2;
        continue;
      }
    }
    // A compare that merely skips over an unconditional jump becomes the inverse compare with the
    // jump's target. OP_EQ at 10 to 13, followed by a jump to 40, turns into OP_NE to 40. Float
    // compares are left out, since with a NaN the inverse compare does not give the opposite
    // answer.
    if (b[0].op >= OP_EQ && b[0].op <= OP_GEU && b[0].value == i + 3 && b[1].op == OP_CONST &&
        b[2].op == OP_JUMP && i + 2 < count && !targetIn(i + 1, i + 2) && b[1].value > i + 2) {
      // Indexed by distance from OP_EQ, so the order must match the opcode numbers from OP_EQ to
      // OP_GEU.
      static const uint8_t inverse[] = {OP_NE, OP_EQ, OP_GEI, OP_GTI, OP_LEI,
                                        OP_LTI, OP_GEU, OP_GTU, OP_LEU, OP_LTU};
      b[0].op = inverse[b[0].op - OP_EQ];
      b[0].value = b[1].value;
      VM_BlankInstructions(&b[1], 2);
      i += 2;
      continue;
    }
  }
  return nullptr;
#undef VM_FAIL
}

void VM_BlankInstructions(vmInstruction_t *first, int n) {
  // A jump may still land on the first instruction, which now skips the rest.
  const int keep = first[0].flags & VMF_JUMP_TARGET;
  for (int k = 0; k < n; k++) {
    first[k].op = OP_IGNORE;
    first[k].value = 0;
    first[k].flags = 0;
  }
  // Blanking 4 instructions leaves 3 in the first one, the number still to be passed over.
  first[0].value = n - 1;
  first[0].flags = keep;
}

// Known images that need a patch, keyed by slot, CRC-32, instruction count and data size.
typedef struct {
  int slot;
  uint32_t crc;
  int count;
  uint32_t exactDataLength;
  void (*apply)(virtualMachine_t *vm, vmInstruction_t *buf);
} vmModuleFix_t;

static void VM_FixCgameCommon(vmInstruction_t *buf) {
  // The instructions are compared with what the patch expects before anything changes, as two
  // different images share this function.
  if (buf[4358].op == OP_LOCAL && buf[4358].value == 308 && buf[4359].op == OP_CONST &&
      buf[4359].value == 0) {
    buf[4359].value = 1;
  }
}

static void VM_FixCgameReturn(vmInstruction_t *buf, int enter, int leave) {
  // Equal frame sizes confirm that the two belong together. The body is then bypassed by a
  // constant and jump to the instruction just before the OP_LEAVE, so the procedure still returns
  // in the normal way.
  if (buf[enter].op == OP_ENTER && buf[leave].op == OP_LEAVE && buf[enter].value == buf[leave].value) {
    buf[enter + 1].op = OP_CONST;
    buf[enter + 1].value = leave - 1;
    buf[enter + 2].op = OP_JUMP;
    // The jump's value names its constant target, as decoding would have set it.
    buf[enter + 2].value = leave - 1;
    buf[enter + 3].op = OP_IGNORE;
    buf[enter + 3].value = 0;
  }
}

static void VM_FixGame1(virtualMachine_t *vm, vmInstruction_t *) { vm->forceDataMask = 1; }
static void VM_FixCgame1(virtualMachine_t *, vmInstruction_t *buf) {
  VM_FixCgameReturn(buf, 110190, 110373);
  VM_FixCgameCommon(buf);
}
static void VM_FixCgame2(virtualMachine_t *, vmInstruction_t *buf) {
  VM_FixCgameReturn(buf, 110177, 110360);
  VM_FixCgameCommon(buf);
}
static void VM_FixCgame3(virtualMachine_t *, vmInstruction_t *buf) {
  if (buf[235].value == 70943) {
    for (int k = 235; k <= 242; k++) {
      buf[k].op = OP_IGNORE;
      buf[k].value = 0;
    }
    // The first of the eight blanked instructions carries the number of those that follow it.
    buf[235].value = 7;
  }
}
static void VM_FixUi1(virtualMachine_t *vm, vmInstruction_t *) {
  // This patch changes the data segment and not the code, so dataBase must already hold the
  // image's data. Each place is written only if the expected bytes are found there.
  uint8_t *data = vm->dataBase;
  static const uint8_t a[5] = {0x64, 0x6D, 0x5F, 0x36, 0x37};
  static const uint8_t b[8] = {0x22, 0x25, 0x73, 0x2E, 0x25, 0x73, 0x22, 0x0A};
  static const uint8_t b2[6] = {0x22, 0x25, 0x73, 0x22, 0x0A, 0x00};
  if (memcmp(data + 15662, a, 5) == 0) {
    data[15665] = 0x3F;
    data[15666] = 0x3F;
  }
  if (memcmp(data + 15696, b, 8) == 0) {
    memcpy(data + 15696, b2, 6);
  }
}
static void VM_FixUi2(virtualMachine_t *, vmInstruction_t *buf) {
  if (buf[60150].op == OP_LOCAL && buf[60150].value == 28 && buf[60151].op == OP_LOAD4 &&
      buf[60152].op == OP_ARG && buf[60153].value == 124325) {
    // The test on the first group decides for both; each group of six becomes a single skip of
    // five.
    VM_BlankInstructions(&buf[60150], 6);
    VM_BlankInstructions(&buf[60438], 6);
  }
}

static const vmModuleFix_t vm_moduleFixes[] = {
    {0, 0x5AAE0ACC, 251521, 1872720, VM_FixGame1},
    {1, 0x3E93FC1A, 123596, 2007536, VM_FixCgame1},
    {1, 0xF0F1AE90, 123552, 2007520, VM_FixCgame2},
    {1, 0x051D4668, 267812, 38064376, VM_FixCgame3},
    {2, 0xCA84F31D, 78585, 542180, VM_FixUi1},
    {2, 0x6E51985F, 125942, 1334788, VM_FixUi2},
};

void VM_ApplyModuleFixes(virtualMachine_t *vm, vmInstruction_t *buf) {
  // Cleared first, so a setting made for an earlier image in this slot does not carry over to the
  // next one.
  if (vm->index == 0) {
    vm->forceDataMask = 0;
  }
  for (const vmModuleFix_t &fix : vm_moduleFixes) {
    // All four keys must agree, so the checksum, instruction count and exact data length have to
    // be set in vm before this is called. An image that matches no entry is left as it is.
    if (fix.slot == vm->index && fix.crc == vm->crc32sum && fix.count == vm->instructionCount &&
        fix.exactDataLength == vm->exactDataLength) {
      fix.apply(vm, buf);
    }
  }
}
