// Program entry point of the three programs on Linux.
#include <cstdio>

int main(int, char **) {
  std::fprintf(stderr, "dravik: the start-up is not built yet\n");
  return 1;
}
