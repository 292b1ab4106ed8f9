// The audio output device. This build has no device yet: the start answers that none
// runs and sound stays off. Tests put a device of their own in its place.
#include <cstring>

#include "sound/snddma.h"
#include "sound/sound.h"

static const snddmaDevice_t *testDevice;

void SNDDMA_SetTestDevice(const snddmaDevice_t *device) { testDevice = device; }

bool SNDDMA_Init(void) {
  if (testDevice) {
    return testDevice->Init();
  }
  memset(&dma, 0, sizeof(dma));
  dma.channels = 1;
  return false;
}

void SNDDMA_Shutdown(void) {
  if (testDevice) {
    testDevice->Shutdown();
    return;
  }
  memset(&dma, 0, sizeof(dma));
}

int SNDDMA_GetPosition(void) { return testDevice ? testDevice->GetPosition() : 0; }

void SNDDMA_BeginPainting(void) {
  if (testDevice) {
    testDevice->BeginPainting();
  }
}

void SNDDMA_FinishPainting(void) {
  if (testDevice) {
    testDevice->FinishPainting();
  }
}

void SNDDMA_Activate(void) {
  if (testDevice) {
    testDevice->Activate();
  }
}
