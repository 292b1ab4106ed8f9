// The three module slots: creating a module as a native library or as a checked
// bytecode image, entering it, restarting and freeing it, the range checks for the
// system-call dispatchers, and the "vminfo" and "vmprofile" commands.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/files/files.h"
#include "common/vm/vm_local.h"

// Runs game modules from a fixed set of slots kept in vms, where a null name marks a free slot.
// VM_Create fills a slot, trying a native library first when asked to and otherwise preparing
// bytecode to run compiled or interpreted. VM_Call then picks the way in from entryPoint and
// compiled, and raises callLevel for the time of the call, which VM_Free reads to refuse a module
// that is still running. VM_Restart recreates a native slot from its saved callbacks but reloads
// bytecode into the slot it already has. VM_Init must run before the first VM_Create.
static const char *const vm_slotNames[VM_SLOT_COUNT] = {"ybgame", "cgame", "ui"};

static struct {
  virtualMachine_t slots[VM_SLOT_COUNT];
  bool forcedUnload;
} vms;

void VM_PackDllArgs(intptr_t *args, int count, intptr_t callNum, va_list ap) {
  // count includes the call number, so a count of 4 reads three words from ap.
  args[0] = callNum;
  for (int i = 1; i < count; i++) {
    args[i] = va_arg(ap, intptr_t);
  }
}

bool VM_DataRangeValid(const virtualMachine_t *vm, uint32_t offset, uint32_t length) {
  const uint32_t mask = vm->dataMask;
  // The first test bounds each value on its own, so the sum cannot wrap under a mask below
  // 0x80000000. With mask 0xFFFF, offset 0xFFF0 passes with length 0x0F, but with 0x10 the sum is
  // 0x10000 and fails.
  return (offset | length) <= mask && offset + length <= mask;
}

void VM_CheckDataRange(const virtualMachine_t *vm, uint32_t offset, uint32_t length) {
  if (!VM_DataRangeValid(vm, offset, length)) {
    Com_Error(ERR_DROP, "program tried to bypass data segment bounds");
  }
}

void VM_CheckDataRangePair(const virtualMachine_t *vm, uint32_t dest, uint32_t src,
                           uint32_t length) {
  const uint32_t mask = vm->dataMask;
  // One length serves both ranges, so a copy is checked once for reading and writing. ORing the
  // three values lets a single compare reject any that has a bit above the mask.
  if ((dest | src | length) > mask || dest + length > mask || src + length > mask) {
    Com_Error(ERR_DROP, "program tried to bypass data segment bounds");
  }
}

void VM_BeginForcedUnload(void) { vms.forcedUnload = true; }
void VM_EndForcedUnload(void) { vms.forcedUnload = false; }

void VM_Free(virtualMachine_t *vm) {
  if (!vm) {
    return;
  }
  // A nonzero level means a VM_Call on this module has not finished, and freeing would pull the
  // code out from under it. Only between VM_BeginForcedUnload and VM_EndForcedUnload is that
  // allowed.
  if (vm->callLevel) {
    if (!vms.forcedUnload) {
      Com_Error(ERR_FATAL, "VM_Free(%s) on running vm", vm->name);
    }
    Com_Printf("forcefully unloading %s vm\n", vm->name);
  }
  // The destroy hook and the library handle are used before the slot is cleared, since clearing
  // loses both pointers.
  if (vm->destroy) {
    vm->destroy(vm);
  }
  if (vm->dllHandle) {
    Sys_UnloadLibrary(vm->dllHandle);
  }
  // Zeroing the name makes the slot free for VM_Create again. On an empty slot the steps above do
  // nothing, so VM_FreeAll need not ask which slots are in use.
  memset(vm, 0, sizeof(*vm));
}

void VM_FreeAll(void) {
  for (int i = 0; i < VM_SLOT_COUNT; i++) {
    VM_Free(&vms.slots[i]);
  }
}

// Tries the native library; false leaves the slot ready for bytecode.
static bool VM_LoadDll(virtualMachine_t *vm) {
  Com_Printf("Loading dll file %s.\n", vm->name);
  const char *gamedir = Cvar_VariableString("fs_game");
  // With no game directory set, the base game's directory is used.
  if (!gamedir[0]) {
    gamedir = Cvar_VariableString("fs_basegame");
  }
  char filename[MAX_YPATH];
  const int needed = snprintf(filename, sizeof(filename), "%s%c%sx86_64%s", gamedir, '/',
                              vm->name, Sys_LibraryExtension());
  if (needed < 0 || needed >= (int)sizeof(filename)) {
    // A cut name could lose its extension and load something else. The slot is
    // emptied first: the error does not come back here.
    const char *name = vm->name;
    memset(vm, 0, sizeof(*vm));
    Com_Error(ERR_DROP, "VM_LoadDll: library name for %s is too long", name);
  }
  void *handle = FS_LoadLibrary(filename);
  if (!handle) {
    Com_Printf("VM_LoadDLL '%s' failed\n", filename);
  } else {
    Com_Printf("VM_LoadDLL '%s' ok\n", filename);
    vmDllEntry_t dllEntry = (vmDllEntry_t)Sys_GetProcAddress(handle, "dllEntry");
    vmMainFunc_t entry = (vmMainFunc_t)Sys_GetProcAddress(handle, "vmMain");
    // Both exports are required. A library with only one of them is unloaded again and the slot
    // goes on to bytecode.
    if (dllEntry && entry) {
      Com_Printf("VM_LoadDll(%s) found **vmMain** at %p\n", vm->name, (void *)entry);
      // The library receives its system-call pointer before entryPoint is set, so vmMain cannot be
      // reached through VM_Call without it.
      dllEntry(vm->dllSystemCall);
      Com_Printf("VM_LoadDll(%s) succeeded!\n", vm->name);
      vm->dllHandle = handle;
      vm->entryPoint = entry;
      vm->privateFlag = 0;
      // An all-ones mask makes VM_DataRangeValid accept every offset and length, so the range
      // checks have no effect on a native module.
      vm->dataAlloc = 0xFFFFFFFFu;
      vm->dataMask = 0xFFFFFFFFu;
      vm->dataBase = nullptr;
      return true;
    }
    Sys_UnloadLibrary(handle);
  }
  vm->dllHandle = nullptr;
  vm->entryPoint = nullptr;
  Com_Printf("Failed to load dll, looking for yvm.\n");
  return false;
}

virtualMachine_t *VM_Create(int index, vmSystemCall_t systemCall, vmDllSystemCall_t dllSystemCall,
                            vmMode_t mode) {
  if (!systemCall) {
    Com_Error(ERR_FATAL, "VM_Create: bad parms");
  }
  if ((unsigned)index >= VM_SLOT_COUNT) {
    Com_Error(ERR_DROP, "VM_Create: bad vm index %i", index);
  }
  // Measured before anything is loaded, so that the closing message can report the difference as
  // the module's cost.
  const int remaining = Hunk_MemoryRemaining();
  virtualMachine_t *vm = &vms.slots[index];
  // A slot already in use is returned as it is: the callbacks and mode passed in this time are
  // ignored. Free the module first to change them.
  if (vm->name) {
    if (vm->index != index) {
      Com_Error(ERR_DROP, "VM_Create: bad allocated vm index %i", vm->index);
    }
    return vm;
  }
  vm->index = index;
  vm->systemCall = systemCall;
  vm->dllSystemCall = dllSystemCall;
  vm->name = vm_slotNames[index];
  vm->privateFlag = CVAR_PRIVATE;

  if (mode == VMMODE_NATIVE) {
    // A nonzero fs_restrict skips the native library altogether and goes straight to compiled
    // bytecode.
    if (Cvar_VariableIntegerValue("fs_restrict")) {
      mode = VMMODE_COMPILED;
    } else if (VM_LoadDll(vm)) {
      return vm;
    } else {
      mode = VMMODE_COMPILED;
    }
  }

  void *image = VM_LoadYVM(vm, 1);
  if (!image) {
    return nullptr;
  }
  vmImageHeader_t header;
  VM_ReadHeader((const uint8_t *)image, &header);
  vm->instructionCount = header.instructionCount;
  vm->codeLength = header.codeLength;
  vm->compiled = 0;
  // The program stack starts just past the last data byte and has VM_STACK_SIZE bytes down to
  // stackBottom. With mask 0xFFFF it starts at 0x10000.
  vm->programStack = (int32_t)(vm->dataMask + 1);
  vm->stackBottom = (int32_t)(vm->dataMask + 1) - VM_STACK_SIZE;

  bool ready = false;
  // A failed compile is not an error, as the interpreter is tried next. Both read the image, so it
  // is freed only after the last attempt.
  if (mode != VMMODE_INTERPRETED && VM_CompileX86(vm, (const uint8_t *)image)) {
    vm->compiled = 1;
    ready = true;
  }
  if (!ready && !VM_PrepareInterpreter2(vm, (const uint8_t *)image)) {
    FS_FreeFile(image);
    VM_Free(vm);
    return nullptr;
  }
  FS_FreeFile(image);
  VM_ReadSymbolMap(vm);
  Com_Printf("%s loaded in %d bytes on the hunk\n", vm->name, remaining - Hunk_MemoryRemaining());
  return vm;
}

virtualMachine_t *VM_Restart(virtualMachine_t *vm) {
  if (vm->dllHandle) {
    // VM_Free zeroes the slot, so the index and callbacks are copied out first. VM_Create then
    // finds the slot free and may still end up with bytecode if the library no longer loads.
    const int index = vm->index;
    const vmSystemCall_t systemCall = vm->systemCall;
    const vmDllSystemCall_t dllSystemCall = vm->dllSystemCall;
    VM_Free(vm);
    return VM_Create(index, systemCall, dllSystemCall, VMMODE_NATIVE);
  }
  void *image = VM_LoadYVM(vm, 0);
  if (!image) {
    Com_Printf("^1VM_Restart() failed\n");
    return nullptr;
  }
  Com_Printf("VM_Restart()\n");
  // Calls start again from the top of the data segment, whatever depth the stack had before.
  vm->programStack = (int32_t)(vm->dataMask + 1);
  FS_FreeFile(image);
  return vm;
}

intptr_t VM_Call(virtualMachine_t *vm, int nargs, int32_t command, ...) {
  if (!vm) {
    Com_Error(ERR_FATAL, "VM_Call with NULL vm");
  }
  if (nargs < 0 || nargs > 3) {
    Com_Error(ERR_FATAL, "VM_Call with bad argument count %i", nargs);
  }
  // Unused words stay zero because a native vmMain is given all four, while bytecode is told how
  // many count.
  int32_t words[4] = {command, 0, 0, 0};
  va_list ap;
  va_start(ap, command);
  for (int k = 0; k < nargs; k++) {
    // Arguments are read as 32-bit integers, so a caller must pass exactly that type; a float has
    // to go in as its bit pattern.
    words[1 + k] = va_arg(ap, int32_t);
  }
  va_end(ap);

  // Calls can nest, so this is a count and not a flag. An error that never returns here leaves it
  // raised, and VM_Free then needs the forced unload.
  vm->callLevel++;
  intptr_t result;
  // Compiled code is known by where it lies (see Sys_AddModuleCodeBlock).
  const bool marked = vm->entryPoint || !vm->compiled;
  if (marked) Sys_EnterModuleCode();
  if (vm->entryPoint) {
    result = vm->entryPoint(words[0], words[1], words[2], words[3]);
  } else if (vm->compiled) {
    result = (intptr_t)VM_CallCompiled(vm, nargs + 1, words);
  } else {
    result = (intptr_t)VM_RunInterpreted(vm, nargs + 1, words);
  }
  if (marked) Sys_LeaveModuleCode();
  vm->callLevel--;
  return result;
}

static void VM_Info_f(void) {
  Com_Printf("Registered virtual machines:\n");
  for (int i = 0; i < VM_SLOT_COUNT; i++) {
    const virtualMachine_t *vm = &vms.slots[i];
    if (!vm->name) {
      continue;
    }
    Com_Printf("%s : ", vm->name);
    if (vm->dllHandle) {
      Com_Printf("native\n");
      continue;
    }
    Com_Printf(vm->compiled ? "compiled on load\n" : "interpreted\n");
    Com_Printf("    code length : %7i\n", vm->codeLength);
    // The table is counted at four bytes for each instruction.
    Com_Printf("    table length: %7i\n", vm->instructionCount * 4);
    Com_Printf("    data length : %7i\n", (int)(vm->dataMask + 1));
  }
}

static int VM_ProfileSort(const void *a, const void *b) {
  const vmSymbol_t *sa = *(const vmSymbol_t *const *)a;
  const vmSymbol_t *sb = *(const vmSymbol_t *const *)b;
  // The larger count sorts first, so the busiest symbols head the report.
  if (sa->profileCount < sb->profileCount) return 1;
  if (sa->profileCount > sb->profileCount) return -1;
  return 0;
}

static void VM_Profile_f(void) {
  if (Cmd_Argc() < 2) {
    Com_Printf("usage: %s <game|cgame|ui>\n", Cmd_Argv(0));
    return;
  }
  const char *which = Cmd_Argv(1);
  int index;
  if (!Y_stricmp(which, "game")) {
    index = VM_SLOT_GAME;
  } else if (!Y_stricmp(which, "cgame")) {
    index = VM_SLOT_CGAME;
  } else if (!Y_stricmp(which, "ui")) {
    index = VM_SLOT_UI;
  } else {
    Com_Printf(" unknown VM name '%s'\n", which);
    return;
  }
  virtualMachine_t *vm = &vms.slots[index];
  if (!vm->name) {
    Com_Printf(" %s is not running.\n", which);
    return;
  }
  if (!vm->numSymbols) {
    return;
  }
  vmSymbol_t **sorted = (vmSymbol_t **)Z_Malloc(vm->numSymbols * (int)sizeof(vmSymbol_t *));
  int n = 0;
  double total = 0;
  // Bounded by numSymbols as well as by the end of the list, since sorted has room for just that
  // many pointers.
  for (vmSymbol_t *sym = vm->symbols; sym && n < vm->numSymbols; sym = sym->next) {
    sorted[n++] = sym;
    total += sym->profileCount;
  }
  qsort(sorted, (size_t)n, sizeof(sorted[0]), VM_ProfileSort);
  for (int i = 0; i < n; i++) {
    // Percentages are cut, not rounded: counts of 2 and 1 print as 66 and 33. A total of zero is
    // tested first to avoid dividing by it.
    const int percent = total > 0 ? (int)((float)sorted[i]->profileCount * 100.0f * (float)(1.0 / total)) : 0;
    Com_Printf("%2i%% %9i %s\n", percent, sorted[i]->profileCount, sorted[i]->name);
    // Each report starts the next sampling period from zero.
    sorted[i]->profileCount = 0;
  }
  Com_Printf("    %9.0f total\n", total);
  Z_Free(sorted);
}

void VM_Init(void) {
  // the dedicated program hosts only the server game
  if (!Com_IsDedicatedProgram()) {
    Cvar_Get("vm_ui", "2", CVAR_ARCHIVE | CVAR_PROTECTED);
    Cvar_Get("vm_cgame", "2", CVAR_ARCHIVE | CVAR_PROTECTED);
  }
  Cvar_Get("vm_game", "2", CVAR_ARCHIVE | CVAR_PROTECTED);
  Cmd_AddCommand("vmprofile", VM_Profile_f);
  Cmd_AddCommand("vminfo", VM_Info_f);
  // Clears without freeing, so a module loaded before this point would lose its library handle and
  // memory.
  memset(vms.slots, 0, sizeof(vms.slots));
}
