// Header lines of an HTTP answer as libcurl hands them to the user-requested
// download: any bytes, of any length, must leave a valid file name or abort the
// transfer, and never reach outside the line or the record.
#include <cstring>

#include "client/cl_curl.h"
#include "fuzz/cl_fuzz.h"

namespace {

void Init() { clfuzz::StartClient("cldlh"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  svfuzz::StartOnce(Init);
  static downloadState_t state;
  memset(&state, 0, sizeof(state));
  Y_strncpyz(state.Name, "before", sizeof(state.Name));
  // the line in a buffer of its own size, so that a read past it is seen
  char *line = static_cast<char *>(malloc(size ? size : 1));
  if (size) memcpy(line, data, size);
  const size_t taken = Com_DL_HeaderCallback(line, 1, size, &state);
  free(line);
  if (taken != 0 && taken != size) abort();
  // whatever name was taken is a plain file name
  if (!Com_DL_ValidFileName(state.Name) || strlen(state.Name) >= sizeof(state.Name)) abort();
  return 0;
}
