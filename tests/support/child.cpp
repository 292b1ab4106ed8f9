/*
 * Starts a program with fork and exec over two pipes and follows it without threads. Its output
 * moves into output_ only when ReadAvailable drains the pipe, which WaitFor, Output and Wait have
 * it do. status_ stays -1 until the child is reaped by Wait or Kill; after that no signal is sent
 * to its process id, which the system may give to another process.
 */
#include "tests/support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace dvtest {

std::string CommandOutput(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

namespace {

// A steady clock, so that setting the wall clock can't stretch or cut a wait.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ChildProgram::ChildProgram(const std::string &program, const std::vector<std::string> &args) {
  int inPipe[2], outPipe[2];
  if (pipe(inPipe) != 0) return;
  if (pipe(outPipe) != 0) {
    close(inPipe[0]);
    close(inPipe[1]);
    return;
  }
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  // execv finds the end of the arguments by this null.
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(outPipe[1], 2);
    // If the child kept this write end, its standard input would never reach end of file when the
    // parent closes in_.
    close(inPipe[1]);
    close(outPipe[0]);
    alarm(60);  // never outlive the test run
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  if (pid < 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    return;
  }
  pid_ = pid;
  in_ = inPipe[1];
  out_ = outPipe[0];
  // ReadAvailable reads until nothing is left; on a blocking pipe that last read would hang.
  fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  // Writing to a child that has exited then makes Send return false instead of ending the test
  // program.
  signal(SIGPIPE, SIG_IGN);
}

ChildProgram::~ChildProgram() {
  if (pid_ > 0 && status_ < 0) Kill();
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

bool ChildProgram::Send(const std::string &line) {
  if (in_ < 0) return false;
  const std::string text = line + "\n";
  return write(in_, text.data(), text.size()) == (ssize_t)text.size();
}

void ChildProgram::ReadAvailable(int waitMs) {
  if (out_ < 0) return;
  pollfd p{out_, POLLIN, 0};
  if (poll(&p, 1, waitMs) <= 0) return;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(out_, buf, sizeof(buf));
    if (n <= 0) break;
    output_.append(buf, (size_t)n);
  }
}

bool ChildProgram::WaitFor(const std::string &text, int waitMs, size_t from) {
  const int64_t end = NowMs() + waitMs;
  for (;;) {
    if (output_.find(text, from) != std::string::npos) return true;
    const int64_t left = end - NowMs();
    if (left <= 0) return false;
    ReadAvailable((int)(left < 50 ? left : 50));
  }
}

const std::string &ChildProgram::Output() {
  ReadAvailable(0);
  return output_;
}

int ChildProgram::Wait(int waitMs) {
  if (pid_ <= 0) return -1;
  if (status_ >= 0) return status_;
  const int64_t end = NowMs() + waitMs;
  for (;;) {
    ReadAvailable(10);
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // What the child printed just before it exited can still be in the pipe.
      ReadAvailable(0);
      // Exit code 3 gives 3; death by SIGKILL, signal 9, gives 109, the same value Kill stores.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
      return status_;
    }
    if (NowMs() >= end) {
      Kill();
      return -1;
    }
  }
}

void ChildProgram::Kill() {
  if (pid_ <= 0 || status_ >= 0) return;
  kill(pid_, SIGKILL);
  int status;
  waitpid(pid_, &status, 0);
  status_ = 100 + SIGKILL;
}

}  // namespace dvtest
