// Programs the engine feeds through a pipe (the video encoder), started without a shell
// so that no name or option text is read as shell syntax.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "common/core/sys.h"

extern char **environ;

FILE *Sys_SpawnWritePipe(const char *const *argv, const char *errorPath, int *pid) {
  // A program that exits early must make our writes fail, not end the engine.
  signal(SIGPIPE, SIG_IGN);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  if (errorPath && *errorPath) {
    posix_spawn_file_actions_addopen(&actions, 2, errorPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  const int failed = posix_spawnp(&child, argv[0], &actions, &attr, (char *const *)argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[0]);
  if (failed) {
    close(fds[1]);
    return nullptr;
  }
  FILE *f = fdopen(fds[1], "wb");
  if (!f) {
    close(fds[1]);
    waitpid(child, nullptr, 0);
    return nullptr;
  }
  *pid = child;
  return f;
}

void Sys_CloseWritePipe(FILE *f, int pid) {
  fclose(f);
  if (pid > 0) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}
