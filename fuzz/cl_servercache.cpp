// The server cache file as it may lie in a home folder: any bytes at all. Loading gives
// counts within the lists or empty lists; nothing reads or writes past them.
#include <cstdio>
#include <string>

#include "client/cl_browser.h"
#include "fuzz/cl_fuzz.h"

namespace {

std::string cachePath;

void Init() { cachePath = clfuzz::StartClient("clcache") + "/" SERVER_CACHE_FILE; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  svfuzz::StartOnce(Init);
  FILE *f = fopen(cachePath.c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  CL_LoadServerCache();
  if (clb.numglobalservers < 0 || clb.numglobalservers > MAX_GLOBAL_SERVERS ||
      clb.numfavoriteservers < 0 || clb.numfavoriteservers > MAX_OTHER_SERVERS) {
    abort();
  }
  char text[MAX_STRING_CHARS];
  for (int source = 1; source <= 3; source += 2) {
    CL_ServerInfoText(source, 0, text, sizeof(text));
    CL_CompareServers(source, 4, 1, 0, 1);
  }
  return 0;
}
