// Reading the finished frame back for screenshots, level shots and video frames. The
// front end's writers take packed rows; here the rows come from glReadPixels in the
// driver's pack alignment, into temporary memory aligned for the copies after it.
#include <cstring>

#include "renderer_gl/gl_local.h"

byte *RB_ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t *offset,
                    int32_t *padding, int32_t rowAlign) {
  int32_t packAlign = 4;
  ygl.GetIntegerv(GL_PACK_ALIGNMENT, &packAlign);
  if (packAlign != 1 && packAlign != 2 && packAlign != 4 && packAlign != 8) {
    packAlign = 4;  // the only values GL allows; anything else is a broken answer
  }
  if (rowAlign < 1) {
    rowAlign = 1;
  }
  const int32_t bufferAlign = packAlign > 16 ? packAlign : 16;
  const int64_t row = (int64_t)width * 3;
  // The driver writes rows at its own pack alignment; a wider row alignment only asks
  // for room, so a caller can lay the rows out again in place.
  const int64_t readStride = (row + packAlign - 1) / packAlign * packAlign;
  const int64_t roomStride = packAlign < rowAlign ? (row + rowAlign - 1) / rowAlign * rowAlign : readStride;
  const int32_t headerRoom = *offset;
  const int64_t bytes = bufferAlign - 1 + headerRoom + height * (roomStride > readStride ? roomStride : readStride);
  if (width <= 0 || height <= 0 || headerRoom < 0 || bytes > 0x7FFFFFFF) {
    return nullptr;
  }
  byte *allocation = (byte *)ri.Hunk_AllocateTempMemory((int32_t)bytes);
  const uintptr_t start = (uintptr_t)allocation + headerRoom;
  byte *pixels = (byte *)((start + bufferAlign - 1) / bufferAlign * bufferAlign);
  ygl.ReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  *offset = (int32_t)(pixels - allocation);
  *padding = (int32_t)(readStride - row);
  return allocation;
}

void GL_ReadPackedPixels(byte *buffer, int32_t width, int32_t height) {
  int32_t offset = 0, padding = 0;
  byte *allocation = RB_ReadPixels(0, 0, width, height, &offset, &padding, 1);
  if (!allocation) {
    return;
  }
  const byte *pixels = allocation + offset;
  const size_t row = (size_t)width * 3;
  for (int32_t y = 0; y < height; y++) {
    memmove(buffer + row * y, pixels + (row + padding) * y, row);
  }
  ri.Hunk_FreeTempMemory(allocation);
}
