// Every export that allocates answers its failure value and ERROR_NOT_ENOUGH_MEMORY when memory
// runs out, rather than letting an exception out of a noexcept function.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "temp_home.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/resources.h"

namespace {
thread_local bool fail_allocations = false;
}  // namespace

// The program's own operator new, which the library's allocations use too.  GCC cannot see that
// the replaced new and delete are a matched malloc/free pair and warns at every inlined delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (fail_allocations) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using qv::testing::TempDir;

// Runs call with every allocation failing and answers whether it reported that as it should.
bool FailsForMemory(const std::function<bool()>& call) {
  SetLastError(0);
  fail_allocations = true;
  bool failed = call();
  fail_allocations = false;
  return failed && GetLastError() == ERROR_NOT_ENOUGH_MEMORY;
}

TEST(AllocationFailure, EachExportAnswersItsFailureValue) {
  TempDir dir;
  std::string existing = dir.file("existing-file-with-a-long-name.dat");
  std::ofstream(existing) << "x";
  setenv("LD_LIBRARY_PATH", (qv::testing::BuildDir() / "tests" / "win_fixtures" / "path").c_str(),
         1);
  static const QvStringResource kStrings[] = {{1, "one"}};
  static const QvResourceTable kTable = {kStrings, 1, nullptr, 0, nullptr, 0, nullptr, 0};
  std::string line = "/no/such/program/with/a/long/name argument";
  HMODULE program = GetModuleHandleA(nullptr);

  struct Case {
    const char* name;
    std::function<bool()> call;  // true when it answered its failure value
  };
  const Case cases[] = {
      {"CreateFileA",
       [&] {
         return CreateFileA(existing.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr) == INVALID_HANDLE_VALUE;
       }},
      {"OpenFile",
       [&] {
         OFSTRUCT info;
         return OpenFile(existing.c_str(), &info, OF_READ) == HFILE_ERROR;
       }},
      {"GetTempFileNameA",
       [&] {
         char name[MAX_PATH];
         return GetTempFileNameA(dir.path().c_str(), "memo", 0, name) == 0;
       }},
      {"LoadLibraryA", [] { return LoadLibraryA("QVFOURTH.DLL") == nullptr; }},
      {"RegOpenKeyExA",
       [] {
         HKEY key;
         SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // registry functions answer their error
         return RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.rpt", 0, KEY_READ, &key) ==
                ERROR_NOT_ENOUGH_MEMORY;
       }},
      {"QvRegisterResources", [&] { return QvRegisterResources(program, &kTable) == FALSE; }},
      {"CreateProcessA",
       [&] {
         STARTUPINFOA startup{};
         startup.cb = sizeof startup;
         PROCESS_INFORMATION process;
         return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process) == FALSE;
       }},
  };
  for (const Case& c : cases) EXPECT_TRUE(FailsForMemory(c.call)) << c.name;

  // Nothing was left behind: one file in the directory, nothing registered.
  size_t files = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir.path()))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
  char buffer[8];
  EXPECT_EQ(LoadStringA(program, 1, buffer, sizeof buffer), 0);
  unsetenv("LD_LIBRARY_PATH");
}

}  // namespace
