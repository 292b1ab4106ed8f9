// The output device's operations, declared once beside the mixer; the platform layer
// implements them. Each fills in or uses the description `dma` (sound/sound.h).
#pragma once

bool SNDDMA_Init(void);          // true when an output device runs
void SNDDMA_Shutdown(void);
int SNDDMA_GetPosition(void);    // play position in single samples, 0..dma.samples-1
void SNDDMA_BeginPainting(void); // brackets every write into the ring
void SNDDMA_FinishPainting(void);
void SNDDMA_Activate(void);      // the game window became active

// ---- Test seam: tests, fuzz targets and benchmarks put a device of their own in the
// platform device's place (null restores it). The programs never call it.
typedef struct {
  bool (*Init)(void);
  void (*Shutdown)(void);
  int (*GetPosition)(void);
  void (*BeginPainting)(void);
  void (*FinishPainting)(void);
  void (*Activate)(void);
} snddmaDevice_t;
void SNDDMA_SetTestDevice(const snddmaDevice_t *device);
