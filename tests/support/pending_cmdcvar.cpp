// Temporary weak stand-ins for services of other areas that the command and cvar tests
// reach, so they link before those areas land. A real definition wins; delete each when
// its area provides it.
#define DV_WEAK __attribute__((weak))

// The platform's console wait calls the socket layer's sleep.
int NET_Sleep(int microseconds);
DV_WEAK int NET_Sleep(int microseconds) {
  (void)microseconds;
  return 0;
}
