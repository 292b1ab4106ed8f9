// Temporary weak stand-in for the network layer's wait, which the console's
// endless sleep calls, until that layer provides it. A real definition wins.
int NET_Sleep(int microseconds);

__attribute__((weak)) int NET_Sleep(int microseconds) {
  (void)microseconds;
  return 1;
}
