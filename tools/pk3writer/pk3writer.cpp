/*
 * Packs in-memory members into a new zip archive through minizip, in list order, stopping at the
 * first that fails.
 */
#include "pk3writer.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cstring>

namespace pk3writer {

bool Write(const std::string &path, const std::vector<Member> &members) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf) {
    return false;
  }
  bool ok = true;
  for (const Member &m : members) {
    zip_fileinfo zi;
    memset(&zi, 0, sizeof(zi));
    if (m.method != 0 && m.method != Z_DEFLATED) {
      ok = false;
      break;
    }
    if (zipOpenNewFileInZip2(zf, m.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, m.method,
                             m.method == 0 ? 0 : Z_DEFAULT_COMPRESSION, 0) != ZIP_OK) {
      ok = false;
      break;
    }
    if (!m.data.empty() && zipWriteInFileInZip(zf, m.data.data(), (unsigned)m.data.size()) != ZIP_OK) {
      ok = false;
    }
    zipCloseFileInZip(zf);
    if (!ok) {
      break;
    }
  }
  // Reached after a break too, so the handle is released on failure as well. The central directory
  // is written here, so an error fails the whole archive.
  if (zipClose(zf, nullptr) != ZIP_OK) {
    ok = false;
  }
  return ok;
}

}  // namespace pk3writer
