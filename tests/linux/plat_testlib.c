/* A tiny native library for the loader tests. */
int platTestValue(void) { return 42; }
