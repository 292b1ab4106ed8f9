// Arbitrary bytes as a JPEG texture read by the client's JPEG reader: the library's
// errors come back as a message, oversized frames as the drop error, and the address
// sanitizer sees any access outside the file's bytes or the image block.
#include <cstdio>
#include <string>

#include "client/cl_jpeg.h"
#include "fuzz/cl_fuzz.h"

namespace {

std::string g_path;

void Init() { g_path = clfuzz::StartClient("cljpeg") + "/fuzz.jpg"; }

void LoadOne(const uint8_t *data, size_t size) {
  FILE *f = fopen(g_path.c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  byte *pic = nullptr;
  int32_t w = 0, h = 0;
  LoadJPG("fuzz.jpg", &pic, &w, &h);
  if (pic) {
    // every pixel of the block is there and opaque
    for (int32_t i = 0; i < w * h; i++) {
      if (pic[i * 4 + 3] != 255) abort();
    }
    Z_Free(pic);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  svfuzz::StartOnce(Init);
  if (size > (1 << 20)) return 0;
  svfuzz::RunGuarded(LoadOne, data, size);
  return 0;
}
