/*
 * Serves the sound code from a ring in ordinary memory in place of a real output device.
 * Installing copies the format and hands over the callback table; the start callback then
 * allocates the ring and describes it in dma, and playing moves the cursor that the position
 * callback reports. Everything works on the single static dev, so a format must be installed and
 * the device started before frames are played.
 */
#include "tests/support/snd_memdevice.h"

#include <cstdlib>
#include <cstring>

#include "sound/snddma.h"
#include "sound/sound.h"

namespace {

struct {
  memDeviceFormat_t format;
  bool failStart;
  bool noBuffer;
  bool running;
  unsigned char *ring;
  int cursor;  // frames
} dev;

int FrameBytes() { return dev.format.channels * dev.format.bits / 8; }

bool DevInit() {
  memset(&dma, 0, sizeof(dma));
  if (dev.failStart) {
    dma.channels = 1;
    return false;
  }
  // The ring of an earlier start is freed here and not at shutdown, so it can still be read after
  // the device stops.
  free(dev.ring);
  dev.ring = static_cast<unsigned char *>(calloc(dev.format.frames, FrameBytes()));
  // Unsigned 8-bit samples are silent at 0x80; the zeros from calloc are silence for the wider
  // formats.
  if (dev.format.bits == 8) {
    memset(dev.ring, 0x80, (size_t)dev.format.frames * FrameBytes());
  }
  dev.cursor = 0;
  dev.running = true;
  dma.channels = dev.format.channels;
  dma.samplebits = dev.format.bits;
  dma.isfloat = dev.format.bits == 32;
  dma.speed = dev.format.speed;
  dma.fullsamples = dev.format.frames;
  dma.samples = dev.format.frames * dev.format.channels;
  dma.submission_chunk = 1;
  dma.buffer = dev.ring;
  dma.driver = "memory";
  return true;
}

void DevShutdown() {
  dev.running = false;
  memset(&dma, 0, sizeof(dma));
}

// The position counts samples, not frames: stereo frame 100 is sample 200. The mask needs a
// power-of-two ring.
int DevGetPosition() { return (dev.cursor * dev.format.channels) & (dma.samples - 1); }

void DevBeginPainting() { dma.buffer = dev.noBuffer ? nullptr : dev.ring; }
void DevFinishPainting() {}
void DevActivate() {}

const snddmaDevice_t device = {DevInit,          DevShutdown,       DevGetPosition,
                               DevBeginPainting, DevFinishPainting, DevActivate};

}  // namespace

void MemDevice_Install(const memDeviceFormat_t *format) {
  if (!format) {
    SNDDMA_SetTestDevice(nullptr);
    return;
  }
  dev.format = *format;
  SNDDMA_SetTestDevice(&device);
}

void MemDevice_FailStart(bool fail) { dev.failStart = fail; }
void MemDevice_NoBuffer(bool none) { dev.noBuffer = none; }
bool MemDevice_Running(void) { return dev.running; }

void MemDevice_Play(int frames, void *out) {
  unsigned char *to = static_cast<unsigned char *>(out);
  const int frameBytes = FrameBytes();
  for (int left = frames; left > 0;) {
    // A run stops at the ring's end: with 1024 frames and the cursor at 1000, playing 100 copies
    // 24, then 76 from the start.
    const int run = left < dev.format.frames - dev.cursor ? left : dev.format.frames - dev.cursor;
    if (to) {
      memcpy(to, dev.ring + (size_t)dev.cursor * frameBytes, (size_t)run * frameBytes);
      to += (size_t)run * frameBytes;
    }
    dev.cursor = (dev.cursor + run) & (dev.format.frames - 1);
    left -= run;
  }
}

int MemDevice_Cursor(void) { return dev.cursor; }
unsigned char *MemDevice_Ring(void) { return dev.ring; }
