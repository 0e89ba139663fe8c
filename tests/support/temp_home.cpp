#include "temp_home.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <system_error>

namespace qv::testing {

namespace {

std::filesystem::path MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvtest.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    std::abort();
  }
  return pattern;
}

std::filesystem::path EnvPath(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return (value && *value) ? std::filesystem::path(value) : std::filesystem::path(fallback);
}

// Sets QV_HOME before any test runs and removes it afterwards.
class HomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {}
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(TestHome(), ignored);
  }
};

[[maybe_unused]] const bool kHomeInstalled = [] {
  setenv("QV_HOME", TestHome().c_str(), 1);
  // Tests answer from their scripts even where a display is there; the Qt backend's own tests
  // ask for it with QV_UI=qt.
  setenv("QV_UI", "headless", 0);
  ::testing::AddGlobalTestEnvironment(new HomeEnvironment);  // gtest owns it
  return true;
}();

}  // namespace

TempDir::TempDir() : path_(MakeTempDir()) {}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

const std::filesystem::path& TestHome() {
  static const std::filesystem::path home = MakeTempDir();
  return home;
}

std::filesystem::path BuildDir() { return EnvPath("QV_BUILD_DIR", "."); }
std::filesystem::path SourceDir() { return EnvPath("QV_SOURCE_DIR", ".."); }

}  // namespace qv::testing
