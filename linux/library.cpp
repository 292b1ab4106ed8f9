// Native libraries (game modules) through the dynamic loader.
#include <dlfcn.h>

#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"

static struct {
  int procAddressFailures;  // look-ups that found nothing
} sysLib;

const char *Sys_LibraryExtension(void) { return ".so"; }

// The text after the last '.' of the file name (not of a folder), or "".
static const char *Lib_Extension(const char *path) {
  const char *slash = strrchr(path, '/');
  const char *name = slash ? slash + 1 : path;
  const char *dot = strrchr(name, '.');
  return dot ? dot + 1 : "";
}

void *Sys_LoadLibrary(const char *ospath) {
  if (!ospath || !*ospath) {
    return nullptr;
  }
  // Only files named as libraries may be loaded, so no data file is ever run as code.
  const char *ext = Lib_Extension(ospath);
  if (Y_stricmp(ext, Sys_LibraryExtension() + 1) != 0) {
    Com_Error(ERR_FATAL, "Sys_LoadLibrary: Unable to load library with '%s' extension", ext);
  }
  void *handle = dlopen(ospath, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *why = dlerror();
    Com_DPrintf("Sys_LoadLibrary(%s) failed: %s\n", ospath, why ? why : "unknown");
  }
  return handle;
}

void *Sys_GetProcAddress(void *handle, const char *name) {
  if (!handle || !name || !*name) {
    sysLib.procAddressFailures++;
    return nullptr;
  }
  dlerror();
  void *sym = dlsym(handle, name);
  if (!sym) {
    sysLib.procAddressFailures++;
  }
  return sym;
}

void Sys_UnloadLibrary(void *handle) {
  if (handle) {
    dlclose(handle);
  }
}
