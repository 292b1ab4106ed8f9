/*
 * Computes a 16-bit CRC one byte at a time from a table built at compile time; both entry points
 * share one loop, which CRC_ProcessString starts at 0xFFFF.
 */
#include "botlib/l_crc.h"

namespace {

// The polynomial 0x1021 over bytes taken most significant bit first.
struct CrcTable {
  uint16_t entry[256];
  constexpr CrcTable() : entry() {
    for (int i = 0; i < 256; i++) {
      uint16_t crc = (uint16_t)(i << 8);
      for (int bit = 0; bit < 8; bit++) {
        crc = (uint16_t)((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
      }
      entry[i] = crc;
    }
  }
};

constexpr CrcTable crcTable;
static_assert(crcTable.entry[1] == 0x1021 && crcTable.entry[255] == 0x1EF0, "CRC table");

}  // namespace

uint16_t CRC_ProcessString(const unsigned char *data, int length) {
  return CRC_ContinueProcessString(0xFFFF, data, length);
}

uint16_t CRC_ContinueProcessString(uint16_t crc, const unsigned char *data, int length) {
  for (int i = 0; i < length; i++) {
    // The high byte mixed with the data byte picks the entry: 0xFFFF with byte 0xFE gives index 1,
    // so 0xFF00 ^ 0x1021 = 0xEF21.
    crc = (uint16_t)((crc << 8) ^ crcTable.entry[(crc >> 8) ^ data[i]]);
  }
  return crc;
}
