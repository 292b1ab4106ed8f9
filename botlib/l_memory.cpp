#include "botlib/l_memory.h"

#include <cstring>

#include "botlib/be_interface.h"

namespace {

constexpr uint32_t kFreeableTag = 0x12345678;
constexpr uint32_t kHunkTag = 0x87654321;

// The tag sits in a header of 16 bytes rather than 4, so a block keeps the alignment
// the engine's services give: records of pointers and doubles stay aligned.
constexpr uint32_t kHeaderBytes = 16;

void *Tagged(void *raw, uint32_t tag) {
  if (!raw) {
    return nullptr;
  }
  memcpy(raw, &tag, sizeof(tag));
  return (unsigned char *)raw + kHeaderBytes;
}

// The services take an int: a size they cannot express is refused as no block.
bool Expressible(uint32_t size) { return size <= 0x7fffffffu - kHeaderBytes; }

}  // namespace

void *BotMemoryAlloc(uint32_t size) {
  if (!Expressible(size) || !botimport.GetMemory) {
    return nullptr;
  }
  return Tagged(botimport.GetMemory((int)(size + kHeaderBytes)), kFreeableTag);
}

void *BotMemoryAllocCleared(uint32_t size) {
  void *block = BotMemoryAlloc(size);
  if (block) {
    memset(block, 0, size);
  }
  return block;
}

void *BotHunkAlloc(uint32_t size) {
  if (!Expressible(size) || !botimport.HunkAlloc) {
    return nullptr;
  }
  return Tagged(botimport.HunkAlloc((int)(size + kHeaderBytes)), kHunkTag);
}

void *BotHunkAllocCleared(uint32_t size) {
  void *block = BotHunkAlloc(size);
  if (block) {
    memset(block, 0, size);
  }
  return block;
}

void BotMemoryFree(void *block) {
  if (!block) {
    return;
  }
  unsigned char *raw = (unsigned char *)block - kHeaderBytes;
  uint32_t tag;
  memcpy(&tag, raw, sizeof(tag));
  if (tag == kFreeableTag && botimport.FreeMemory) {
    botimport.FreeMemory(raw);
  }
}

void BotMemoryReportUsage(void) {}
void BotMemoryDump(void) {}
