// The SDL audio device's ring rule, shared with its tests.
#pragma once

// Frames of the static 64 KB ring for a device buffer of bufferFrames frames of
// frameBytes each: about eight buffers, a power of two; 0 when the ring cannot hold
// even one buffer.
int SNDDMA_RingFrames(int bufferFrames, int frameBytes);

// The open SDL device, 0 while none is open (tests pause it to stand for a lost device).
unsigned SNDDMA_SdlDevice(void);
