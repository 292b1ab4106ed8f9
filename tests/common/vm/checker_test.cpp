// Malformed images are refused with the loader's and the checker's exact messages.
#include "tests/common/vm/vm_test.h"

namespace {

using vmtest::Asm;
using vmtest::Refusal;

// A small well-formed image, version 2: one word of data, a procedure returning 0.
const char *kData = ".data\n.word 0\n.code\n";
// Puts the code after one zero word of data, so a body can use data addresses 0 to 3 and nothing
// above. Cases that need more data, or two bytes of it, write out their own .data section instead.
std::string Wrap(const std::string &code) { return std::string(kData) + code; }
// The assembler turns .proc into an enter and .endproc into a closing push and leave, so these
// four lines give five instructions, numbered from 0: enter, const, leave, push, leave. The
// indexes in the expected messages count the same way.
const std::string kGood = Wrap(".proc main 16\nconst 0\nleave 16\n.endproc\n");

// One row of a table: an image's source and what the loader must answer to it. The tests for
// refused and for accepted images share it.
struct RefusalCase {
  const char *what;
  // Header directives stand in front of the sections, yet they change the finished image:
  // ".truncate 60" comes first and still cuts the assembled bytes.
  std::string source;
  // Compared as a whole, so rewording a message in the loader or the checker breaks its row. Empty
  // means that the image must load.
  std::string message;
};

// Assembles the source and forces the result to the given length, whatever its header says about
// its segments.
std::vector<uint8_t> WithBytes(std::string source, size_t size) {
  std::vector<uint8_t> img = Asm(source);
  // A smaller size cuts the tail off; a larger one would add zero bytes.
  img.resize(size);
  return img;
}

// The header's length depends on the version, so the length test has to hold for both layouts.
TEST(VmLoader, RefusesShortHeaders) {
  std::vector<uint8_t> good = Asm(kGood);
  EXPECT_EQ(Refusal(WithBytes(kGood, 31)), "truncated image header (31 bytes long)");
  // A version 2 header takes 36 bytes, so 32 are still too few.
  EXPECT_EQ(Refusal(WithBytes(kGood, 32)), "truncated image header (32 bytes long)");
  EXPECT_EQ(Refusal(WithBytes(".version 1\n" + kGood, 31)),
            "truncated image header (31 bytes long)");
  // The uncut image must load; otherwise the refusals here and in the header table could come from
  // a fault in the image they share.
  EXPECT_EQ(Refusal(good), "");
}

// Each row spoils the good image in one place and expects the message for that field. The image
// ends at 36 + 21 + 4 = 61, which gives the edge values: a code length of 26 ends at 36 + 26 = 62,
// one past the end, and a count of 22 is one more than 21 code bytes can hold. A code length of
// 0x7FFFFFF0 plus 36 exceeds a signed 32-bit integer, so a plain signed sum could look small. Lit
// -4 and jtrg 4 add up to the correct 0, so the sum alone cannot decide.
TEST(VmLoader, RefusesEveryBadHeaderField) {
  // The good image: header 36, code 21 bytes (enter, const, leave, push, leave), data 4.
  const std::vector<RefusalCase> cases = {
      {"magic", ".header magic 0x12345678\n" + kGood, "bad file magic 12345678"},
      {"code offset at end", ".header codeOffset 61\n" + kGood, "bad code segment offset 61"},
      {"negative code offset", ".header codeOffset -1\n" + kGood, "bad code segment offset -1"},
      {"zero code length", ".header codeLength 0\n" + kGood, "bad code segment length 0"},
      {"negative code length", ".header codeLength -16\n" + kGood, "bad code segment length -16"},
      {"code past the end", ".header codeLength 26\n" + kGood, "bad code segment length 26"},
      {"code offset wraps", ".header codeOffset 36\n.header codeLength 0x7FFFFFF0\n" + kGood,
       "bad code segment length 2147483632"},
      {"zero count", ".header count 0\n" + kGood, "bad instruction count 0"},
      {"negative count", ".header count -1\n" + kGood, "bad instruction count -1"},
      {"count above code bytes", ".header count 22\n" + kGood, "bad instruction count 22"},
      {"huge count", ".header count 0x7FFFFFFF\n" + kGood, "bad instruction count 2147483647"},
      {"data offset apart", ".header dataOffset 56\n" + kGood, "bad data segment offset 56"},
      {"negative data offset", ".header dataOffset -4\n" + kGood, "bad data segment offset -4"},
      {"data offset past end", ".header dataOffset 61\n" + kGood, "bad data segment offset 61"},
      {"data past the end", ".header dataLength 5\n" + kGood, "bad data segment length 5"},
      {"negative data", ".header dataLength -1\n" + kGood, "bad data segment length -1"},
      {"v1 lit short", ".version 1\n.header litLength 4\n" + kGood, "bad lit segment length 4"},
      {"v1 negative lit", ".version 1\n.header litLength -1\n" + kGood, "bad lit segment length -1"},
      {"v1 trailing byte", ".version 1\n.append 0\n" + kGood, "bad lit segment length 0"},
      {"v2 trailing byte", ".append 0\n" + kGood, "bad lit/jtrg segment length"},
      {"v2 negative jtrg", ".header jtrgLength -4\n.append 0 0 0 0 0 0 0 0\n" + kGood,
       "bad lit/jtrg segment length"},
      {"v2 lit and jtrg cancel", ".header litLength -4\n.header jtrgLength 4\n" + kGood,
       "bad lit/jtrg segment length"},
      {"negative bss", ".header bssLength -4\n" + kGood, "bad bss segment length -4"},
      {"huge bss", ".header bssLength 0x7FFF0000\n" + kGood, "data segment is too large"},
      {"truncated data", ".truncate 60\n" + kGood, "bad data segment length 4"},
  };
  // EXPECT_EQ lets the loop go on after a failed row, and the row's name tells which one failed.
  for (const RefusalCase &c : cases) {
    EXPECT_EQ(Refusal(Asm(c.source)), c.message) << c.what;
  }
}

// The headers here have to pass the loader, and the code around each fault is kept well formed so
// that the intended check is the one that answers. Operand stack depths are in bytes: two words
// left at a leave are reported as 8. A bad load or store is reported at the instruction that
// pushed its address, not at the access: in "const 1, load4" the load is instruction 2 but the
// message says 1. The rows with other instructions between the two make sure that the address is
// still traced to its source.
TEST(VmChecker, RefusesBadCode) {
  const std::vector<RefusalCase> cases = {
      {"opcode 60", Wrap(".proc main 16\n.raw 60\n.count 1\nconst 0\nleave 16\n.endproc\n"),
       "bad opcode 3C at offset 5"},
      {"operand past the end", Wrap(".proc main 16\nconst 0\nleave 16\n.endproc\n.raw 8 1 2\n.count 1\n"),
       "code_pos > code_end"},
      {"count past the code", Wrap(".proc main 16\nconst 0\nleave 16\n.endproc\n.raw 7\n.count 2\n"),
       "code_pos > code_end"},
      {"underflow", Wrap(".proc main 16\npop\nconst 0\nleave 16\n.endproc\n"), "opStack underflow at 1"},
      {"overflow", Wrap(".proc main 16\n" + [] {
         std::string s;
         // The enter is instruction 0, so pass i makes instruction i + 1. The last pass, i = 29,
         // makes instruction 30, the one the message names: 29 words fit and the thirtieth does
         // not.
         for (int i = 0; i < 30; i++) s += "const 1\n";
         return s;
       }() + "leave 16\n.endproc\n"),
       "opStack overflow at 30"},
      {"no entry procedure", Wrap("const 0\npop\n.proc main 16\nconst 0\nleave 16\n.endproc\n"),
       "instruction 0 is OP_CONST, expected OP_ENTER"},
      {"enter 0", Wrap(".proc main 0\nconst 0\nleave 0\n.endproc\n"), "bad entry programStack 0 at 0"},
      {"enter 65536", Wrap(".proc main 65536\nconst 0\nleave 65536\n.endproc\n"),
       "bad entry programStack 65536 at 0"},
      {"enter unaligned", Wrap(".proc main 6\nconst 0\nleave 6\n.endproc\n"),
       "bad entry programStack 6 at 0"},
      {"no procedure end", Wrap("enter 16\nconst 0\nleave 16\n"), "missing end proc for 0"},
      {"enter inside a procedure", Wrap("enter 16\nenter 16\npush\nleave 16\n"),
       "missing proc end before 1"},
      {"leave with another frame", Wrap(".proc main 16\nconst 0\nleave 8\n.endproc\n"),
       "bad programStack 8 at 2"},
      {"leave with two words", Wrap(".proc main 16\nconst 0\nconst 0\nleave 16\n.endproc\n"),
       "bad opStack 8 at 3"},
      {"jump into another procedure",
       Wrap(".proc main 16\nconst 1\nconst 2\neq other\nconst 0\nleave 16\n.endproc\n"
            ".proc f 8\nother: const 0\nleave 8\n.endproc\n"),
       "jump target 9 at 2 is out of range (1,6)"},
      {"jump to the wrong depth",
       Wrap(".proc main 16\nconst 1\nconst 2\neq deep\nconst 0\ndeep: leave 16\n.endproc\n"),
       "jump target 5 has bad opStack 4"},
      {"self loop", Wrap(".proc main 16\nhere: jmp here\nconst 0\nleave 16\n.endproc\n"),
       "self loop at 2"},
      {"jump with empty stack", Wrap(".proc main 16\njump\nconst 0\nleave 16\n.endproc\n"),
       "opStack underflow at 1"},
      {"call with empty stack", Wrap(".proc main 16\ncall\nconst 0\nleave 16\n.endproc\n"),
       "bad call opStack at 1"},
      {"call out of range", Wrap(".proc main 16\nconst 99\ncall\nleave 16\n.endproc\n"),
       "call target 99 is out of range"},
      {"call into a body",
       Wrap(".proc main 16\nconst body\ncall\nleave 16\n.endproc\n.proc f 8\nbody: const 0\nleave 8\n.endproc\n"),
       "call target 7 has bad opcode OP_CONST"},
      {"explicit vmMain call", Wrap(".proc main 16\ncallp main\nleave 16\n.endproc\n"),
       "explicit vmMain call inside VM at 2"},
      {"local outside a procedure", Wrap(".proc main 16\nconst 0\nleave 16\n.endproc\nlocal 8\npop\n"),
       "missing proc frame for OP_LOCAL 8 at 5"},
      {"local load in the return slot", Wrap(".proc main 16\nlocal 4\nload4\nleave 16\n.endproc\n"),
       "bad OP_LOCAL address 4 at 1"},
      {"local load past the frame", Wrap(".proc main 16\nlocal 272\nload4\nleave 16\n.endproc\n"),
       "bad OP_LOCAL address 272 at 1"},
      {"local store in the return slot",
       Wrap(".proc main 16\nlocal 4\nconst 1\nstore4\nconst 0\nleave 16\n.endproc\n"),
       "bad OP_STORE4 address 4 at 1"},
      {"constant load past the data", Wrap(".proc main 16\nconst 1\nload4\nleave 16\n.endproc\n"),
       "bad OP_LOAD4 address 1 at 1"},
      {"negative constant load", Wrap(".proc main 16\nconst -1\nload1\nleave 16\n.endproc\n"),
       "bad OP_LOAD1 address -1 at 1"},
      {"load apart from its constant",
       Wrap(".proc main 16\nconst 0x10000\nconst 7\npop\nload4\nleave 16\n.endproc\n"),
       "bad OP_LOAD4 address 65536 at 1"},
      {"load apart from its local",
       Wrap(".proc main 16\nlocal 4\nconst 7\narg 8\nload4\nleave 16\n.endproc\n"),
       "bad OP_LOAD4 address 4 at 1"},
      {"load behind a break",
       Wrap(".proc main 16\nconst 0x10000\nbreak\nload4\nleave 16\n.endproc\n"),
       "bad OP_LOAD4 address 65536 at 1"},
      {"store apart from its constant",
       Wrap(".proc main 16\nconst 4\nconst 7\nconst 9\npop\nstore4\nconst 0\nleave 16\n.endproc\n"),
       "bad OP_STORE4 address 4 at 1"},
      {"constant store past the data",
       Wrap(".proc main 16\nconst 4\nconst 7\nstore1\nconst 0\nleave 16\n.endproc\n"),
       "bad OP_STORE1 address 4 at 1"},
      {"argument below the frame", Wrap(".proc main 16\nconst 0\narg 6\nconst 0\nleave 16\n.endproc\n"),
       "bad argument address 6 at 2"},
      {"argument past the frame", Wrap(".proc main 16\nconst 0\narg 16\nconst 0\nleave 16\n.endproc\n"),
       "bad argument address 16 at 2"},
      {"block copy too long",
       Wrap(".proc main 16\nconst 0\nconst 0\nblock_copy 4\nconst 0\nleave 16\n.endproc\n"),
       "bad count 4 for block copy at 2"},
      {"block copy from past the data",
       ".data\n.word 0 0\n.code\n.proc main 16\nconst 0\nconst 8\nblock_copy 4\nconst 0\nleave 16\n.endproc\n",
       "bad src for block copy at 2"},
      {"block copy to past the data",
       ".data\n.word 0 0\n.code\n.proc main 16\nconst 8\nconst 0\nblock_copy 4\nconst 0\nleave 16\n.endproc\n",
       "bad dst for block copy at 1"},
      {"procedure end outside a procedure",
       Wrap(".proc main 16\nconst 0\nleave 16\n.endproc\npush\nleave 16\n"),
       "unexpected proc end at 6"},
      {"jump onto an entry",
       Wrap(".proc main 16\nconst 0\nleave 16\n.endproc\njmp f\n.proc f 8\nconst 0\nleave 8\n.endproc\n"),
       "jump target 7 has bad opcode OP_ENTER"},
      {"trailing push", Wrap(".proc main 16\nconst 0\nleave 16\n.endproc\npush\n"),
       "missing return instruction at the end of the image"},
  };
  // For a case whose code is refused at offset or index n, adding an instruction before the fault
  // moves n, and the expected message must move with it.
  for (const RefusalCase &c : cases) {
    EXPECT_EQ(Refusal(Asm(c.source)), c.message) << c.what;
  }
}

// The counterpart of the refusals, so that a check made too strict is noticed as well. A frame of
// 65532 is the last multiple of 4 below the refused 65536; "arg 12" fills bytes 12 to 15 of a
// 16-byte frame, where 16 is refused; "const 4, load4" reads up to byte 8 of 8. "local 24" lies
// beyond the frame of 16 but is the first incoming argument, at 16 + 8. The computed store takes
// its address from memory, so there is no constant to check it against.
TEST(VmChecker, AcceptsTheEdgesOfWhatItChecks) {
  const std::vector<RefusalCase> cases = {
      {"largest frame", Wrap(".proc main 65532\nconst 0\nleave 65532\n.endproc\n"), ""},
      {"last data word", ".data\n.word 0 0\n.code\n.proc main 16\nconst 4\nload4\nleave 16\n.endproc\n", ""},
      {"system call", Wrap(".proc main 16\nconst -5\ncall\nleave 16\n.endproc\n"), ""},
      {"computed store", Wrap(".proc main 16\nconst 0\nload4\nconst 1\nstore4\nconst 0\nleave 16\n.endproc\n"), ""},
      {"argument at the frame's end", Wrap(".proc main 16\nconst 0\narg 12\nconst 0\nleave 16\n.endproc\n"), ""},
      {"incoming argument", Wrap(".proc main 16\nlocal 24\nload4\nleave 16\n.endproc\n"), ""},
  };
  // The message is empty in these rows, so a refusal shows its own text in the failure output.
  for (const RefusalCase &c : cases) {
    EXPECT_EQ(Refusal(Asm(c.source)), c.message) << c.what;
  }
  // A constant load needs the whole word inside the data: 2 bytes of data admit no word.
  EXPECT_EQ(Refusal(Asm(".data\n.byte 1 2\n.code\n.proc main 16\nconst 0\nload4\nleave 16\n.endproc\n")),
            "bad OP_LOAD4 address 0 at 1");
  // The same two bytes do hold a half word: 0 + 2 reaches the end of the data without passing it,
  // so the limit depends on the width of the load.
  EXPECT_EQ(Refusal(Asm(".data\n.byte 1 2\n.code\n.proc main 16\nconst 0\nload2\nleave 16\n.endproc\n")), "");
}

}  // namespace
