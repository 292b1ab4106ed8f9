#include "tests/support/dvtest.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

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
  char *made = mkdtemp(templ.data());
  if (!made) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string &relative, const std::string &contents) const {
  std::filesystem::path p = path_ / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << contents;
}

std::string TempDir::read(const std::string &relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

PrintCapture::PrintCapture() {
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

std::string SourceDir() { return DV_SOURCE_DIR; }
std::string BinaryDir() { return DV_BINARY_DIR; }

void InstallExitHook() { Sys_SetExitHook(ExitHook); }

}  // namespace dvtest

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  dvtest::InstallExitHook();
  return RUN_ALL_TESTS();
}
