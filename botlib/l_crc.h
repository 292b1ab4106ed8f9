// The 16-bit CRC that ties a route cache file to the area data it was made from.
#pragma once

#include <cstdint>

// CRC-16/CCITT-FALSE of length bytes; 0xFFFF for no bytes.
uint16_t CRC_ProcessString(const unsigned char *data, int length);
// Carries a CRC on over more bytes, so one check can cover several arrays.
uint16_t CRC_ContinueProcessString(uint16_t crc, const unsigned char *data, int length);
