/*
 * Loads small fixture libraries through the exported module functions and checks which copy is
 * found, when DllMain runs, which exports are visible and how the program's own handle behaves.
 * The fixtures report on themselves: a copy's Where names the directory it came from, and the test
 * module writes its DllMain calls to a log that the test reads back. The DLL directory, the
 * environment variables and the list of loaded modules belong to the whole process, so tests reset
 * the settings they change and free what they load.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_home.h"
#include "win/kernel.h"
#include "win/resources.h"

namespace {

using qv::testing::BuildDir;
using qv::testing::TempDir;

// Where CMake puts the test modules (see platform/win/CMakeLists.txt).
std::string FixtureDir(const char* leaf) {
  // canonical() throws if the directory was not built. It also resolves symbolic links, which
  // matters because LoadLibraryA records the resolved path and a test compares that with this one.
  return std::filesystem::canonical(BuildDir() / "tests" / "win_fixtures" / leaf).string();
}

using WhereProc = const char* (*)();
using AddProc = int (*)(int, int);
using IntProc = int (*)();

// Copies the text into a string, so the result stays valid after the caller frees the library.
std::string WhereOf(HMODULE module) {
  auto where = reinterpret_cast<WhereProc>(GetProcAddress(module, "Where"));
  return where ? where() : "(no Where)";
}

// ---- Names and the search order -----------------------------------------------------------------

struct SearchCase {
  const char* name;
  bool dll_directory;    // SetDllDirectoryA(the fixture's dll directory) first
  bool library_path;     // LD_LIBRARY_PATH holds the fixture's path directory
  // Compared with what Where returns, so it must match the fixture's text exactly.
  const char* found_in;  // the copy that loads; null: none does
};

// qvfirst is in the dll directory and the program's; qvsecond in the program's and ../lib;
// qvthird in ../lib and the LD_LIBRARY_PATH directory; qvfourth only in the latter.
const SearchCase kSearchCases[] = {
    {"QVFIRST.DLL", true, true, "dll directory"},
    {"QVFIRST.DLL", false, true, "program directory"},
    {"QVSECOND.DLL", true, true, "program directory"},
    {"QVTHIRD.DLL", true, true, "../lib"},
    {"QVFOURTH.DLL", true, true, "LD_LIBRARY_PATH"},
    {"QVFOURTH.DLL", true, false, nullptr},
    {"qvfourth.dll", false, true, "LD_LIBRARY_PATH"},
    {"QvFourth", false, true, "LD_LIBRARY_PATH"},
    {"QVFOURTH.", false, true, "LD_LIBRARY_PATH"},
    {"libqvfourth.so", false, true, "LD_LIBRARY_PATH"},
    {"QVFIFTH.DLL", true, true, nullptr},
};

TEST(LoadLibraryA, MapsTheNameAndSearchesInOrder) {
  for (const SearchCase& c : kSearchCases) {
    SCOPED_TRACE(std::string(c.name) + (c.dll_directory ? " with" : " without") + " dll directory" +
                 (c.library_path ? ", with" : ", without") + " LD_LIBRARY_PATH");
    // A null argument empties the stored directory, and the search then begins with the program's
    // directory.
    SetDllDirectoryA(c.dll_directory ? FixtureDir("dll").c_str() : nullptr);
    if (c.library_path) {
      // Splits into "/nonexistent", an empty entry and the fixture directory. The search has to
      // pass over a directory that is missing and drop the empty entry, yet still reach the last
      // one.
      setenv("LD_LIBRARY_PATH", ("/nonexistent::" + FixtureDir("path")).c_str(), 1);
    } else {
      unsetenv("LD_LIBRARY_PATH");
    }
    HMODULE module = LoadLibraryA(c.name);
    if (c.found_in == nullptr) {
      EXPECT_EQ(module, nullptr);
      EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
      continue;
    }
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(WhereOf(module), c.found_in);
    // The row held the only reference, so this drops the record and no later row meets a module
    // that is already loaded.
    EXPECT_TRUE(FreeLibrary(module));
  }
  SetDllDirectoryA(nullptr);
  unsetenv("LD_LIBRARY_PATH");
}

TEST(LoadLibraryA, TakesAPathAsGiven) {
  std::string path = FixtureDir("path") + "/libqvfourth.so";
  // A name with a slash skips the search, so this loads although neither the DLL directory nor
  // LD_LIBRARY_PATH is set.
  HMODULE module = LoadLibraryA(path.c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(WhereOf(module), "LD_LIBRARY_PATH");
  char name[MAX_PATH];
  // The result is the length without the terminator, and equals the path's size only when nothing
  // was cut.
  EXPECT_EQ(GetModuleFileNameA(module, name, sizeof name), path.size());
  EXPECT_EQ(name, path);
  // A bare name is mapped to libqvfourth.so and compared with file names; the path in the next
  // check is compared with the full resolved path.
  EXPECT_EQ(GetModuleHandleA("QVFOURTH.DLL"), module);
  EXPECT_EQ(GetModuleHandleA(path.c_str()), module);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleA("QVFOURTH.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // Fails because no such file exists, before dlopen is tried.
  EXPECT_EQ(LoadLibraryA((FixtureDir("path") + "/libnothere.so").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

// ---- DllMain, references and exports ------------------------------------------------------------

// The test module (test_fixtures/test_module.cpp) logs each DllMain call to a file.
class TestModule : public ::testing::Test {
 protected:
  // The variables must be set before a test loads the module, since DllMain logs during the load.
  // Each test has its own fixture object and temporary directory, so its log starts empty.
  void SetUp() override {
    log_path_ = log_dir_.file("dllmain.log");
    setenv("QV_TEST_MODULE_LOG", log_path_.c_str(), 1);
    unsetenv("QV_TEST_MODULE_REFUSE");
    SetDllDirectoryA(FixtureDir("dll").c_str());
  }
  // Runs even when an ASSERT ends the test early, so the settings do not leak into the next one.
  void TearDown() override {
    SetDllDirectoryA(nullptr);
    unsetenv("QV_TEST_MODULE_LOG");
    unsetenv("QV_TEST_MODULE_REFUSE");
  }
  // Gives "" while the log does not exist yet.
  std::string Log() const {
    std::ifstream file(log_path_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  TempDir log_dir_;
  std::string log_path_;
};

TEST_F(TestModule, CountsReferencesAndDetachesOnTheLastRelease) {
  HMODULE first = LoadLibraryA("QVTESTMOD.DLL");
  ASSERT_NE(first, nullptr);
  // Both spellings map to libqvtestmod.so, so the existing record is found and its count goes from
  // 1 to 2 without a DllMain call.
  HMODULE second = LoadLibraryA("qvtestmod.dll");
  EXPECT_EQ(second, first);
  EXPECT_EQ(Log(), "attach\n");
  EXPECT_EQ(GetModuleHandleA("QVTESTMOD.DLL"), first);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(Log(), "attach\n");
  EXPECT_NE(GetProcAddress(first, "Plain"), nullptr);  // still loaded
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(Log(), "attach\ndetach\n");
  EXPECT_EQ(GetModuleHandleA("QVTESTMOD.DLL"), nullptr);
  // The handle is only compared with the addresses of current records, never followed, so a stale
  // one fails cleanly.
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(TestModule, ARefusingDllMainFailsTheLoadAndALaterLoadStartsAfresh) {
  setenv("QV_TEST_MODULE_REFUSE", "1", 1);
  EXPECT_EQ(LoadLibraryA("QVTESTMOD.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  EXPECT_EQ(Log(), "attach\ndetach\n");
  EXPECT_EQ(GetModuleHandleA("QVTESTMOD.DLL"), nullptr);
  // The refused load left no record behind, so this one runs DllMain again and adds a second
  // attach and detach pair.
  EXPECT_EQ(LoadLibraryA("QVTESTMOD.DLL"), nullptr);
  EXPECT_EQ(Log(), "attach\ndetach\nattach\ndetach\n");

  unsetenv("QV_TEST_MODULE_REFUSE");
  HMODULE module = LoadLibraryA("QVTESTMOD.DLL");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Log(), "attach\ndetach\nattach\ndetach\nattach\n");
  // The failed loads were unloaded: this load's library counts its first attach.
  auto attach_count = reinterpret_cast<IntProc>(GetProcAddress(module, "AttachCount"));
  ASSERT_NE(attach_count, nullptr);
  // The log holds three attaches by now; a count above 1 would mean that the library's data had
  // survived a failed load.
  EXPECT_EQ(attach_count(), 1);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(TestModule, GetProcAddressFindsExactNamesOfTheModuleItself) {
  HMODULE module = LoadLibraryA("QVTESTMOD.DLL");
  ASSERT_NE(module, nullptr);
  auto add = reinterpret_cast<AddProc>(GetProcAddress(module, "Add@8"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  EXPECT_NE(GetProcAddress(module, "Negate@4"), nullptr);
  auto plain = reinterpret_cast<IntProc>(GetProcAddress(module, "Plain"));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain(), 42);
  struct Missing {
    const char* name;
    const char* why;
  };
  // GetLastError is the subtle row: dlsym does find it through the module's dependencies, and it
  // is rejected because another library defines it.
  const Missing missing[] = {
      {"Add", "an undecorated name the table does not hold"},
      {"add@8", "names are exact, case included"},
      {"Add@4", "another decoration"},
      {"GetLastError", "a symbol of a library the module depends on"},
      {"Negate", "the function behind a decorated name"},
      {"", "the empty name"},
  };
  for (const Missing& m : missing) {
    // Clears the error left by the previous name, which would otherwise let the check below pass
    // by itself.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, m.name), nullptr) << m.why;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << m.why;
  }
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(1)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(module));
}

// An ordinal stands for the name the module's ordinal table gives it.
TEST_F(TestModule, GetProcAddressTakesOrdinalsTheModuleDeclares) {
  HMODULE module = LoadLibraryA("QVTESTMOD.DLL");
  ASSERT_NE(module, nullptr);
  // Checked first because two null results would also satisfy the equality below.
  ASSERT_NE(GetProcAddress(module, MAKEINTRESOURCEA(10)), nullptr);
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(10)), GetProcAddress(module, "Add@8"));
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(11)), GetProcAddress(module, "Plain"));
  // Ordinal 0 makes a null pointer, so it is refused as a missing name without a look at the
  // ordinal table.
  for (WORD ordinal : {0, 12, 13}) {  // 12 names nothing the module exports
    SCOPED_TRACE(ordinal);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  }
  // The program declares no ordinals.
  EXPECT_EQ(GetProcAddress(nullptr, MAKEINTRESOURCEA(10)), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(TestModule, ResourcesRegisteredAtAttachGoWithTheModule) {
  HMODULE module = LoadLibraryA("QVTESTMOD.DLL");
  ASSERT_NE(module, nullptr);
  char text[64];
  // 34 is the length of the text without its terminator.
  EXPECT_EQ(LoadStringA(module, 1, text, sizeof text), 34);
  EXPECT_STREQ(text, "Cannot Logon to the message store.");
  const QvDialogTemplate* dialog = QvFindDialogTemplate(module, MAKEINTRESOURCEA(101));
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(dialog->caption, "Select a folder/address book");
  EXPECT_TRUE(FreeLibrary(module));
  // A handle value the layer may give again to another module must not find these.
  EXPECT_EQ(LoadStringA(module, 1, text, sizeof text), 0);
}

TEST_F(TestModule, AModuleStillLoadedAtExitHearsDetach) {
  // A child process is needed because the detach happens in an exit handler. It inherits the log
  // variable and writes to the file the parent reads.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The handle is dropped on purpose: the module has to be still loaded when exit runs.
    LoadLibraryA("QVTESTMOD.DLL");
    exit(0);  // runs the exit handlers, unlike _exit
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  // The exit handler passes a non-null reserved argument, which the module logs differently from
  // the plain "detach" of FreeLibrary.
  EXPECT_EQ(Log(), "attach\ndetach-at-exit\n");
}

TEST(GetModuleFileNameA, NamesTheProgramAndCutsAtTheBuffer) {
  char name[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
  ASSERT_GT(length, 0u);
  // The expected name is that of the test executable, so renaming its build target breaks this
  // check.
  EXPECT_EQ(std::string(name).substr(std::string(name).rfind('/') + 1), "win_modules");
  char small[5];
  // Five bytes hold four of the path and the terminator. A cut path returns the buffer size, 5,
  // not the 4 bytes copied.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(small), std::string(name, 4));
  // The program's record is made once and kept, so repeated calls give the same handle.
  EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));
  EXPECT_TRUE(FreeLibrary(GetModuleHandleA(nullptr)));  // the program never unloads
}

}  // namespace
