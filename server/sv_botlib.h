// The bot library as the server binds it: the import table of engine services it is
// handed and the trace record it fills; its export table comes with the library.
#pragma once

#include "api/cm_types.h"
#include "botlib/botlib_standin.h"
#include "common/files/files.h"


typedef struct {
  qboolean allSolid;
  qboolean startSolid;
  float fraction;
  vec3_t endPos;
  vec3_t planeNormal;
  float planeDist;
  uint8_t planeType;
  uint8_t planeSignBits;
  uint8_t pad[2];
  int32_t exp_dist;
  int32_t sidenum;
  uint8_t surface[16];  // the library's own; the engine leaves it alone
  int32_t surfaceFlags;
  int32_t surfaceValue;
  int32_t contents;
  int32_t entityNum;
} botTrace_t;
static_assert(sizeof(botTrace_t) == 84, "botTrace_t layout");
static_assert(offsetof(botTrace_t, exp_dist) == 44 && offsetof(botTrace_t, surface) == 52 &&
                  offsetof(botTrace_t, surfaceFlags) == 68 && offsetof(botTrace_t, entityNum) == 80,
              "botTrace_t layout");

typedef struct {
  void (*Print)(int type, const char *fmt, ...);
  void (*Trace)(botTrace_t *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                const vec3_t end, int passent, int contentmask);
  void (*EntityTrace)(botTrace_t *trace, const vec3_t start, const vec3_t mins,
                      const vec3_t maxs, const vec3_t end, int entnum, int contentmask);
  int (*PointContents)(const vec3_t point);
  int (*inPVS)(const vec3_t p1, const vec3_t p2);
  const char *(*BSPEntityData)(void);
  void (*BSPModelMinsMaxsOrigin)(int modelnum, const vec3_t angles, vec3_t mins, vec3_t maxs,
                                 vec3_t origin);
  void (*BotClientCommand)(int client, const char *command);
  void *(*GetMemory)(int size);
  void (*FreeMemory)(void *ptr);
  int (*AvailableMemory)(void);
  void *(*HunkAlloc)(int size);
  int (*FS_FOpenFile)(const char *qpath, fileHandle_t *file, fsMode_t mode);
  int (*FS_Read)(void *buffer, int len, fileHandle_t f);
  int (*FS_Write)(const void *buffer, int len, fileHandle_t f);
  void (*FS_FCloseFile)(fileHandle_t f);
  int (*FS_Seek)(fileHandle_t f, long offset, int origin);
  int (*DebugLineCreate)(void);
  void (*DebugLineDelete)(int line);
  void (*DebugLineShow)(int line, const vec3_t start, const vec3_t end, int color);
  int (*DebugPolygonCreate)(int color, int numPoints, const vec3_t *points);
  void (*DebugPolygonDelete)(int id);
  int (*Sys_Milliseconds)(void);
} botImportTable_t;
static_assert(sizeof(botImportTable_t) == 23 * sizeof(void *), "23 import slots");

// Test seam: binds the table a test records calls with (null unbinds).
void SV_BotSetExportTable(botExportTable_t *table);
const botImportTable_t *SV_BotImportTable(void);
