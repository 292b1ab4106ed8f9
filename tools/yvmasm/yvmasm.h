// Assembler for bytecode module images: text in, ".yvm" bytes out (with the optional
// ".jts" jump-target file and ".map" symbol file).
//
// Source syntax, one statement per line, ';' or '#' starts a comment:
//   .version 1|2            image version (default 2; version 2 embeds the jump targets)
//   .code .data .lit .bss   switch section
//   .proc NAME FRAME        procedure: label NAME, then OP_ENTER FRAME
//   .endproc                OP_PUSH, OP_LEAVE FRAME of the open procedure
//   NAME:                   label (instruction number in code, byte address elsewhere)
//   .word X, ...  .half X  .byte X  .float F  .string "text"  .space N  .align N
//   .target LABEL           list LABEL as a computed-jump target
//   opcode [operand]        any opcode by its name without "OP_", e.g. "const 5", "local 8"
//   constf F                OP_CONST with the bits of the float F
//   syscall N               OP_CONST -N-1, OP_CALL
//   callp NAME              OP_CONST NAME, OP_CALL
//   jmp LABEL               OP_CONST LABEL, OP_JUMP
// Operands: decimal or 0x numbers, labels, LABEL+N, LABEL-N.
// Raw mode, to build malformed images:
//   .raw B ...              bytes straight into the code stream (not counted)
//   .count N                add N to the instruction count
//   .header FIELD VALUE     override a header field after layout
//                           (magic count codeOffset codeLength dataOffset dataLength
//                            litLength bssLength jtrgLength)
//   .append B ...           bytes appended after the image
//   .truncate N             cut the image to N bytes
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yvmasm {

struct Output {
  std::vector<uint8_t> image;
  std::vector<uint8_t> jts;  // only for version-1 images with targets
  std::string map;
  std::string error;         // "line N: ..." on failure
};

bool Assemble(const std::string &source, Output *out);

// CRC-32 (IEEE 802.3), as the engine computes it over an image.
uint32_t Crc32(const uint8_t *data, size_t length);

}  // namespace yvmasm
