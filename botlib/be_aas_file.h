// Reading and writing the area file "maps/%s.aas" into and out of the world record.
#pragma once

#include <cstdint>

// Result 0, or the load codes: 4 no file, 5 not an area file, 6 wrong version or out
// of date, 7 a lump that can't be reached or data that doesn't hold together.
int AAS_ReadFile(const char *filename);
// Always version 5; 1 written, 0 failed.
int AAS_WriteFile(const char *filename);
// Releases the lump arrays; the counts become 0 and the world is not loaded.
void AAS_DumpAASData(void);
// "sv_mapChecksum" as the whole 32-bit integer the server printed.
int32_t AAS_MapChecksumFromText(const char *text);
