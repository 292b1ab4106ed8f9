// Data-segment sizing, the range checks the dispatchers use, and the slot table.
#include "tests/common/vm/vm_test.h"

namespace {

using vmtest::Asm;

// bss is assembler text, so it can be pasted into the source; exact is the used length in bytes
// and mask is the segment size minus one.
struct SizeCase {
  const char *bss;
  uint32_t exact;
  uint32_t mask;
};

// The cases fit 0x8000 bytes of room above the used length: 0x18000 + 0x8000 is exactly 0x20000,
// giving mask 0x1FFFF, while one byte more moves up to 0x40000. The 4-byte case still gets
// 0x20000, so small modules have a minimum size.
TEST(VmLoader, SizesTheDataSegmentAsAPowerOfTwoWithRoomForTheStack) {
  // 4 bytes of data plus the bss below.
  const std::vector<SizeCase> cases = {
      {"0", 4, 0x1FFFF},           {"0x17FFC", 0x18000, 0x1FFFF}, {"0x17FFD", 0x18001, 0x3FFFF},
      {"0x37FFC", 0x38000, 0x3FFFF}, {"0x100000", 0x100004, 0x1FFFFF},
  };
  for (const SizeCase &c : cases) {
    std::string src = std::string(".data\n.word 7\n.bss\n.space ") + c.bss +
                      "\n.code\n.proc main 16\nconst 0\nload4\nleave 16\n.endproc\n";
    virtualMachine_t *vm = vmtest::Load(Asm(src), nullptr);
    ASSERT_NE(vm, nullptr) << c.bss;
    EXPECT_EQ(vm->exactDataLength, c.exact) << c.bss;
    EXPECT_EQ(vm->dataMask, c.mask) << c.bss;
    // The allocation runs 1024 bytes past the masked range.
    EXPECT_EQ(vm->dataAlloc, c.mask + 1 + 1024) << c.bss;
    // The image's data is copied in, the rest is zero.
    EXPECT_EQ(vm->dataBase[0], 7);
    // Without a bss this is byte 3 of the little-endian word 7, which is also zero.
    EXPECT_EQ(vm->dataBase[c.exact - 1], 0);
    vmtest::Unload(vm);
  }
}

TEST(VmLoader, ReadsTheJumpTableRoundedToWords) {
  // Two targets take 8 bytes; the header then claims 10, and two bytes are appended so that the
  // image really holds them. The incomplete third word is dropped, leaving 2 targets.
  std::vector<uint8_t> img = Asm(".data\n.word 0\n.code\n.proc main 16\nconst 0\nleave 16\n.endproc\n"
                                 ".target main\n.target main\n.header jtrgLength 10\n.append 0 0\n");
  virtualMachine_t *vm = vmtest::Load(img, nullptr);
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(vm->numJumpTargets, 2);
  EXPECT_EQ(vm->jumpTargets[0], 0);
  vmtest::Unload(vm);
}

struct RangeCase {
  uint32_t offset, length;
  bool ok;
};

TEST(VmRange, ChecksOffsetsAndLengthsUnsigned) {
  virtualMachine_t vm{};
  vm.dataMask = 0x1FFFF;
  // A range passes when offset + length is at most the mask, so 0x1FFFE + 1 is accepted and
  // 0x1FFFF + 1 is not. Two rows wrap in 32 bits: 0x10 + 0xFFFFFFF8 gives 8, which a test of the
  // sum alone would let through.
  const std::vector<RangeCase> cases = {
      {0, 0x1FFFF, true},       {0x1FFFF, 1, false}, {0x1FFFE, 1, true},
      {0x10, 0xFFFFFFF8u, false}, {0x80000000u, 0x80000010u, false}, {0, 0, true},
  };
  for (const RangeCase &c : cases) {
    const std::string msg = vmtest::DropMessage([&] { VM_CheckDataRange(&vm, c.offset, c.length); });
    EXPECT_EQ(msg, c.ok ? "<no error>" : "program tried to bypass data segment bounds")
        << c.offset << " " << c.length;
  }
  // Both offsets share one length, and one bad offset is enough to refuse the pair: 0 + 0x100
  // fits, but 0x1FF00 + 0x100 is 0x20000, one past the mask.
  EXPECT_EQ(vmtest::DropMessage([&] { VM_CheckDataRangePair(&vm, 0, 0x1FF00, 0x100); }),
            "program tried to bypass data segment bounds");
  EXPECT_EQ(vmtest::DropMessage([&] { VM_CheckDataRangePair(&vm, 0x100, 0x1FE00, 0x100); }),
            "<no error>");
  // Both sums wrap to small values, 0 and 0x10, so the length has to be judged by itself as well.
  EXPECT_EQ(vmtest::DropMessage([&] { VM_CheckDataRangePair(&vm, 0x10, 0x20, 0xFFFFFFF0u); }),
            "program tried to bypass data segment bounds");
  // A native module's mask lets everything through.
  vm.dataMask = 0xFFFFFFFFu;
  // Even the first range, whose end wraps to 0, has to pass here.
  EXPECT_EQ(vmtest::DropMessage([&] {
              VM_CheckDataRange(&vm, 0xFFFFFFF0u, 0x10);
              VM_CheckDataRangePair(&vm, 0x80000000u, 0x10, 0x7FFFFFFF);
            }),
            "<no error>");
}

// The tests that pass this handler create slots without making a VM_Call.
intptr_t NoSyscalls(intptr_t *) { return 0; }

// Valid indexes are 0 to 2, so 3 and -1 are the nearest bad ones on each side. A bad index is a
// drop error, while a missing image only returns null and prints the failure.
TEST(VmSlots, RefusesBadIndexesAndMissingImages) {
  EXPECT_EQ(vmtest::DropMessage([] { VM_Create(3, NoSyscalls, nullptr, VMMODE_INTERPRETED); }),
            "VM_Create: bad vm index 3");
  EXPECT_EQ(vmtest::DropMessage([] { VM_Create(-1, NoSyscalls, nullptr, VMMODE_INTERPRETED); }),
            "VM_Create: bad vm index -1");
  dvtest::PrintCapture capture;
  EXPECT_EQ(VM_Create(2, NoSyscalls, nullptr, VMMODE_INTERPRETED), nullptr);
  EXPECT_NE(capture.text().find("Loading vm file vm/ui.yvm...\nFailed.\n"), std::string::npos)
      << capture.text();
}

// This test program runs as the dedicated one (no client table): only the server game
// has a mode to choose. A client program registers the modes of all three modules.
TEST(VmSlots, EachProgramRegistersTheModesOfTheModulesItHosts) {
  // Comparing the masked flags with the mask itself requires both bits and ignores others that may
  // be set.
  const unsigned flags = CVAR_ARCHIVE | CVAR_PROTECTED;
  ASSERT_NE(Cvar_FindVar("vm_game"), nullptr);
  EXPECT_EQ(Cvar_FindVar("vm_game")->flags & flags, flags);
  // These null checks must come before VM_Init runs with a client, since that registers both
  // variables.
  EXPECT_EQ(Cvar_FindVar("vm_cgame"), nullptr);
  EXPECT_EQ(Cvar_FindVar("vm_ui"), nullptr);

  // An all-zero table is enough to make VM_Init treat the program as a client.
  static const comClient_t clientProgram = {};
  VM_FreeAll();
  Com_SetClient(&clientProgram);
  {
    dvtest::PrintCapture quiet;  // the commands exist already
    VM_Init();
  }
  // Taken away before any assertion can return early, so later tests run as the dedicated program
  // again.
  Com_SetClient(nullptr);
  for (const char *name : {"vm_game", "vm_cgame", "vm_ui"}) {
    const cvar_t *cv = Cvar_FindVar(name);
    ASSERT_NE(cv, nullptr) << name;
    EXPECT_STREQ(cv->string, "2") << name;
    EXPECT_EQ(cv->flags & flags, flags) << name;
  }
}

TEST(VmLoader, ParsesHexNumbersSkippingOtherCharacters) {
  EXPECT_EQ(VM_ParseHexNumber("1a"), 26);
  EXPECT_EQ(VM_ParseHexNumber("FFff"), 0xFFFF);
  EXPECT_EQ(VM_ParseHexNumber("0x10"), 16);  // the x is skipped
  // Each digit shifts the value by four bits and other characters do not: 1, then 1 * 16 + 2 =
  // 0x12.
  EXPECT_EQ(VM_ParseHexNumber("g1-2"), 0x12);
  EXPECT_EQ(VM_ParseHexNumber(""), 0);
}

}  // namespace

namespace {

TEST(VmSlots, RefusesOverLongLibraryNamesAndKeepsTheSlotFree) {
  // The game directory is part of the library name, so 60 characters push it over the limit.
  Cvar_Set("fs_game", std::string(60, 'g').c_str());
  EXPECT_EQ(vmtest::DropMessage([] { VM_Create(1, NoSyscalls, nullptr, VMMODE_NATIVE); }),
            "VM_LoadDll: library name for cgame is too long");
  // Cleared before the next create, which has to find the image in the normal game directory.
  Cvar_Set("fs_game", "");
  // The slot was left free, so a later create starts from scratch.
  dvtest::PrintCapture capture;
  virtualMachine_t *vm = VM_Create(1, NoSyscalls, nullptr, VMMODE_INTERPRETED);
  ASSERT_NE(vm, nullptr) << capture.text();
  EXPECT_EQ(vm->index, 1);
  EXPECT_STREQ(vm->name, "cgame");
  EXPECT_EQ(vm->entryPoint, nullptr);
  VM_Free(vm);
  // A null name marks the slot as free.
  EXPECT_EQ(vm->name, nullptr);
}

}  // namespace

namespace {

TEST(VmLoader, ReloadsIntoTheSameSegmentOnlyWhenTheSizeMatches) {
  const std::string code = "\n.code\n.proc main 16\nconst 0\nload4\nleave 16\n.endproc\n";
  virtualMachine_t *vm = vmtest::Load(Asm(".data\n.word 5" + code), nullptr);
  ASSERT_NE(vm, nullptr);
  uint8_t *segment = vm->dataBase;
  // Marks the old contents; the reload has to wipe this byte, which lies beyond the image's own
  // data.
  vm->dataBase[100] = 1;
  // Same allocation: data replaced, the rest zeroed, the segment kept.
  std::vector<uint8_t> same = Asm(".data\n.word 6\n.bss\n.space 0x1000" + code);
  {
    dvtest::PrintCapture quiet;
    // The fourth argument is 0 to reuse the existing segment, where a first load passes 1. A null
    // result means success.
    EXPECT_EQ(VM_LoadImage(vm, same.data(), (int)same.size(), 0, -2), nullptr);
  }
  EXPECT_EQ(vm->dataBase, segment);
  EXPECT_EQ(vm->dataBase[0], 6);
  EXPECT_EQ(vm->dataBase[100], 0);
  // A bss grown across a power of two needs another allocation: refused.
  std::vector<uint8_t> bigger = Asm(".data\n.word 6\n.bss\n.space 0x20000" + code);
  dvtest::PrintCapture capture;
  EXPECT_NE(VM_LoadImage(vm, bigger.data(), (int)bigger.size(), 0, -2), nullptr);
  EXPECT_NE(capture.text().find(
                "^3Warning: Data region size of vm/ybgame.yvm not matching afterVM_Restart()\n"),
            std::string::npos)
      << capture.text();
  vmtest::Unload(vm);
}

}  // namespace
