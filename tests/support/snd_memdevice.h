// The memory sound device: an output ring in memory that takes the platform device's
// place for tests, fuzz targets and benchmarks. The caller moves the play cursor and
// gets exactly the frames a device would have played meanwhile.
#pragma once

typedef struct {
  int channels;  // 1 or 2
  int bits;      // 8, 16 or 32 (float)
  int speed;     // Hz
  int frames;    // ring size in frames, a power of two
} memDeviceFormat_t;

// Puts the device in place with that format (the next SNDDMA_Init starts it); null
// gives the platform device back.
void MemDevice_Install(const memDeviceFormat_t *format);
// The next starts fail (the description left zeroed with 1 channel).
void MemDevice_FailStart(bool fail);
// Begin painting gives no buffer while set.
void MemDevice_NoBuffer(bool none);
bool MemDevice_Running(void);
// Moves the play cursor on by frames and copies what was played since the last move
// (frames x channels samples in the ring's format) to out, when out is not null.
void MemDevice_Play(int frames, void *out);
int MemDevice_Cursor(void);  // in frames, within the ring
unsigned char *MemDevice_Ring(void);
