// Stand-ins for the client programs' game window and input on Windows, which are not
// built yet: starting a renderer is a fatal error that says so.
#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/core/sys_window.h"
#include "win32/window/win_window.h"

int gw_active = 1;

[[noreturn]] static void WIN_NotBuilt(const char *what) {
  Com_Error(ERR_FATAL, "%s: the Windows game window is not built yet", what);
}

void GLW_StartOpenGL(rendererConfig_t *config) {
  (void)config;
  WIN_NotBuilt("GLW_StartOpenGL");
}
void GLW_ShutdownOpenGL(qboolean unloadDriver) { (void)unloadDriver; }
void GLW_StartVulkan(rendererConfig_t *config) {
  (void)config;
  WIN_NotBuilt("GLW_StartVulkan");
}
void GLW_ShutdownVulkan(qboolean unloadLoader) { (void)unloadLoader; }
void GLimp_EndFrame(void) {}
bool GLW_SaveGammaRamp(rendererConfig_t *config) {
  (void)config;
  return false;
}
void GLW_SetGammaRamp(const byte *red, const byte *green, const byte *blue) {
  (void)red;
  (void)green;
  (void)blue;
}
void GLW_RestoreGammaRamp(void) {}
void *GLW_GetProcAddress(const char *name) {
  (void)name;
  return nullptr;
}
rvkVoidFunction_t GLW_VkGetInstanceProcAddr(void *instance, const char *name) {
  (void)instance;
  (void)name;
  return nullptr;
}
bool GLW_CreateVulkanSurface(void *instance, uint64_t *surface) {
  (void)instance;
  (void)surface;
  return false;
}
void GLW_UpdateMonitor(const int *rect) { (void)rect; }
int GLW_ReapplyDisplayMode(void) { return 0; }
void GLW_ResetDisplaySettings(void) {}
void GLW_PrintCDSError(int code) { (void)code; }

void WIN_PumpMessages(void) {}
void IN_Init(void) {}
void IN_Shutdown(void) {}
void IN_Frame(void) {}
char *WIN_GetClipboardText(void) { return nullptr; }
