// The small system services of the Windows programs: the millisecond clock and timer
// resolution, random bytes, processor affinity, the memory figure and system error texts.
#include <windows.h>
#include <mmsystem.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "win32/win_local.h"

// Answers the engine's small questions to Windows: elapsed time, random bytes, processor affinity,
// physical memory and error texts. The struct holds what must outlast a call: the clock's base,
// the affinity masks read before the first change and the text buffers whose addresses are handed
// out. Two setters replace the clock or make the random source fail. Sys_InitTimer and
// Sys_EndTimerPeriod belong together, since a timeBeginPeriod needs its timeEndPeriod with the
// same value.
static struct {
  bool baseTaken;
  DWORD baseMsec;  // multimedia time at the first Sys_Milliseconds call
  int (*testClock)(void);
  bool randomFails;
  bool affinityRead;
  DWORD_PTR processMask;
  DWORD_PTR systemMask;
  char errorText[1025];
  wchar_t wideText[1024];
} sysServices;

int Sys_Milliseconds(void) {
  if (sysServices.testClock) {
    return sysServices.testClock();
  }
  const DWORD now = timeGetTime();
  if (!sysServices.baseTaken) {
    sysServices.baseTaken = true;
    sysServices.baseMsec = now;
  }
  // Unsigned subtraction survives the wrap of timeGetTime: base 0xFFFFFFF0 and now 0x10 give 32.
  // As an int the result turns negative after 2^31 ms, about 24.8 days.
  return (int)(now - sysServices.baseMsec);
}

void Sys_SetTestClock(int (*clock)(void)) { sysServices.testClock = clock; }

typedef LONG(WINAPI *ntQueryTimerResolution_t)(PULONG coarsest, PULONG finest, PULONG current);
typedef LONG(WINAPI *ntSetTimerResolution_t)(ULONG wanted, BOOLEAN set, PULONG current);

void Sys_InitTimer(void) {
  timeBeginPeriod(1);
  // The kernel timer can be finer than the multimedia period: sleeps then end closer
  // to their time. Finer than 0.5 ms buys nothing but load.
  HMODULE ntdll = LoadLibraryA("ntdll");
  if (ntdll) {
    auto query = (ntQueryTimerResolution_t)(void *)GetProcAddress(ntdll, "NtQueryTimerResolution");
    auto set = (ntSetTimerResolution_t)(void *)GetProcAddress(ntdll, "NtSetTimerResolution");
    if (query && set) {
      ULONG coarsest = 0, finest = 0, current = 0;
      if (query(&coarsest, &finest, &current) == 0) {
        // The unit is 100 ns, so 5000 is 0.5 ms: a finest of 1000 is raised to 5000, one of 10000
        // stays.
        if (finest < 5000) finest = 5000;
        set(finest, TRUE, &current);
      }
    }
    FreeLibrary(ntdll);
  }
  Cvar_Set("arch", Sys_Arch());
}

void Sys_EndTimerPeriod(void) { timeEndPeriod(1); }

bool Sys_RandomBytes(void *buffer, int length) {
  if (sysServices.randomFails || !buffer || length < 0) {
    return false;
  }
  HCRYPTPROV prov;
  // CRYPT_VERIFYCONTEXT asks for no stored key container, so none has to exist for this user.
  if (!CryptAcquireContextA(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    return false;
  }
  const bool ok = CryptGenRandom(prov, (DWORD)length, (BYTE *)buffer) != 0;
  CryptReleaseContext(prov, 0);
  return ok;
}

void Sys_SetRandomFailure(bool fail) { sysServices.randomFails = fail; }

void Sys_SetAffinityMask(int mask) {
  // Mask 0 means the affinity the process started with. It is read once, before the first change,
  // because a later read would return the mask set here.
  if (!sysServices.affinityRead) {
    sysServices.affinityRead = true;
    // These values stand if the read below fails: processor 0 alone.
    sysServices.processMask = 1;
    sysServices.systemMask = 1;
    GetProcessAffinityMask(GetCurrentProcess(), &sysServices.processMask, &sysServices.systemMask);
    if (mask == 0) {
      mask = (int)(sysServices.processMask ? sysServices.processMask : sysServices.systemMask);
    }
  } else if (mask == 0) {
    mask = (int)sysServices.processMask;
  }
  // sign-extended, as the cvar's integer is
  if (!SetProcessAffinityMask(GetCurrentProcess(), (DWORD_PTR)(intptr_t)mask)) {
    Com_Printf("^3error setting CPU affinity mask %i\n", mask);
  } else {
    Sleep(0);
    Com_Printf("setting CPU affinity mask to %i\n", mask);
  }
}

bool Sys_IsLowMemory(void) {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) {
    return false;
  }
  // 96 MB is 100663296 bytes, and exactly that much still counts as low. A failed query above
  // counts as enough memory.
  return status.ullTotalPhys <= (DWORDLONG)96 * 1024 * 1024;
}

void Sys_ActivePlayHook(void) {}

// The result points into the shared buffer and holds until the next call, including one through
// Sys_ErrorText. A code without a message gives an empty string.
const wchar_t *Sys_FormatMessage(int code) {
  sysServices.wideText[0] = 0;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                     FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                 nullptr, (DWORD)code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                 sysServices.wideText, 1024, nullptr);
  if (n == 0) {
    sysServices.wideText[0] = 0;
  }
  // the width mask leaves a trailing blank where the line break was
  for (DWORD k = n; k > 0 && (sysServices.wideText[k - 1] == L' ' ||
                              sysServices.wideText[k - 1] == L'\r' ||
                              sysServices.wideText[k - 1] == L'\n');
       k--) {
    sysServices.wideText[k - 1] = 0;
  }
  return sysServices.wideText;
}

const char *Sys_ErrorText(int code) {
  const wchar_t *wide = Sys_FormatMessage(code);
  sysServices.errorText[0] = 0;
  // The -1 converts the terminator too. If the text does not fit in the 1025 bytes the call
  // returns 0 and the result becomes empty, not cut off.
  if (!WideCharToMultiByte(CP_ACP, 0, wide, -1, sysServices.errorText,
                           (int)sizeof(sysServices.errorText), nullptr, nullptr)) {
    sysServices.errorText[0] = 0;
  }
  sysServices.errorText[sizeof(sysServices.errorText) - 1] = 0;
  return sysServices.errorText;
}
