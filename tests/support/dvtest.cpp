/*
 * Holds the hooks that turn the engine's printing, exits and drop errors into values a test can
 * check. Exits become SysExit exceptions through the hook that main installs before the tests run,
 * while drop errors jump back to the recovery point that RunUnderRecoveryPoint arms. Captured text
 * sits in one buffer shared by all PrintCapture objects.
 */
#include "tests/support/dvtest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/core/common.h"
#include "common/core/sys.h"

namespace dvtest {

namespace {
std::string g_captured;
int g_captureDepth = 0;

void CaptureHook(const char *text) { g_captured += text; }

[[noreturn]] void ExitHook(int status, const char *message) {
  throw SysExit{status, message ? message : ""};
}
}  // namespace

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "dvtest.XXXXXX").string();
  // mkdtemp replaces the X characters in place, so templ must be a writable string.
  char *made = mkdtemp(templ.data());
  if (!made) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = made;
}

TempDir::~TempDir() {
  // The overload with an error code reports a failure there, which keeps the destructor from
  // throwing.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string &relative, const std::string &contents) const {
  std::filesystem::path p = path_ / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << contents;
}

std::string TempDir::read(const std::string &relative) const { return ReadFile(path_ / relative); }

std::string ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool WriteFile(const std::filesystem::path &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), (std::streamsize)bytes.size());
  return (bool)out;
}

PrintCapture::PrintCapture() {
  // Only the outermost capture clears the text and sets the hook. A nested one adds to the same
  // text, so its text() also shows what was printed before it began.
  if (g_captureDepth++ == 0) {
    g_captured.clear();
    Sys_SetPrintHook(CaptureHook);
  }
}

PrintCapture::~PrintCapture() {
  if (--g_captureDepth == 0) {
    Sys_SetPrintHook(nullptr);
  }
}

const std::string &PrintCapture::text() const { return g_captured; }
void PrintCapture::clear() { g_captured.clear(); }

bool RunUnderRecoveryPoint(void (*fn)(void *), void *arg) {
  const bool wasArmed = errorRecoveryArmed;
  sigjmp_buf saved;
  memcpy(&saved, &errorRecoveryPoint, sizeof(saved));
  // volatile, because it changes between sigsetjmp and a possible jump back; a plain local would
  // have no certain value then. The jump skips the line that sets it, which leaves false.
  volatile bool returned = false;
  if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
    errorRecoveryArmed = true;
    fn(arg);
    returned = true;
  }
  // Putting the outer point back lets calls nest.
  memcpy(&errorRecoveryPoint, &saved, sizeof(saved));
  errorRecoveryArmed = wasArmed;
  return returned;
}

std::string LastDropMessage() { return Cvar_VariableString("com_errorMessage"); }

int FreeLoopbackPort() {
  for (int attempt = 0; attempt < 200; attempt++) {
    // Ports run from 20000 to 49999 and start from the process id, so parallel test programs tend
    // to try different ones. Process 1000 tries 21007, then 21096.
    const int port = 20000 + (getpid() * 61 + attempt * 89 + 7) % 30000;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int rc = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    close(fd);
    if (rc == 0) return port;
  }
  return -1;
}

std::string SourceDir() { return DV_SOURCE_DIR; }
std::string BinaryDir() { return DV_BINARY_DIR; }

void InstallExitHook() { Sys_SetExitHook(ExitHook); }

}  // namespace dvtest

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  dvtest::InstallExitHook();
  return RUN_ALL_TESTS();
}
