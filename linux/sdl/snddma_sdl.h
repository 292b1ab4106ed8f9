// The SDL audio device's ring rule, shared with its tests.
#pragma once

// Frames of the static 128 KB ring for a device buffer of bufferFrames frames of
// frameBytes each at rate frames a second: a power of two of at least eight buffers
// and half a second (the longest mix-ahead, and a slow frame's paint); 0 when the ring
// cannot hold even one buffer.
int SNDDMA_RingFrames(int bufferFrames, int frameBytes, int rate);

// The open SDL device, 0 while none is open (tests pause it to stand for a lost device).
unsigned SNDDMA_SdlDevice(void);
