/*
 * Exercises the registry read calls from end to end: the fixture writes .reg text to a temporary
 * file, points QV_REGISTRY at it, and the tests open, query, enumerate and close keys through the
 * Reg functions. The parser is not called directly, so its results show only as values read back,
 * and its failures only as text on stderr. The process and its environment are shared by all
 * tests, while each fixture has its own path and must call Write before it expects content. Later
 * tests cover rereading a changed file, faulty files, the default location and bad arguments.
 */
#include "win/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "temp_home.h"
#include "win/kernel.h"

namespace {

using qv::testing::TempDir;
using namespace std::string_literals;

// Each test writes its registry file and points QV_REGISTRY at it.
class Registry : public ::testing::Test {
 protected:
  // The final 1 overwrites a value already in the environment, so a developer's own registry file
  // cannot leak into the tests.
  void SetUp() override { setenv("QV_REGISTRY", path_.c_str(), 1); }
  // The variable belongs to the process, so it is cleared to keep later tests from inheriting this
  // fixture's path.
  void TearDown() override { unsetenv("QV_REGISTRY"); }

  // Puts the text in place twice: once by truncating the file, then by renaming a second file of
  // the same text over it. Returns with the path naming a different file than before.
  void Write(const std::string& text) {
    // Binary mode keeps \r\n and NUL bytes as given. The temporary stream closes at the end of the
    // statement, so the text is flushed before anything reads it.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
    // A new version must be seen even when size and time happen to be the same.
    ++version_;
    // The first call uses "registry.reg.new1", the second ".new2". The new file is created while
    // the old one still exists, so the two cannot share an inode, and the rename changes the
    // file's identity as well as its content.
    std::string moved = path_ + ".new" + std::to_string(version_);
    std::ofstream(moved, std::ios::binary) << text;
    std::rename(moved.c_str(), path_.c_str());
  }

  // The default value (or `name`) of HKEY_LOCAL_MACHINE\key as text; "(missing)" when it cannot
  // be read.
  static std::string Read(HKEY root, const char* key, const char* name = nullptr) {
    HKEY opened = nullptr;
    // A failed open must also null the handle, which is checked before answering "(missing)".
    if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, &opened) !=
        ERROR_SUCCESS) {
      EXPECT_EQ(opened, nullptr);
      return "(missing)";
    }
    char buffer[300];
    DWORD size = sizeof buffer, type = 0;
    LSTATUS status =
        RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    // Closed before the query's status is looked at, so that no return below leaks the handle.
    EXPECT_EQ(RegCloseKey(opened), ERROR_SUCCESS);
    if (status != ERROR_SUCCESS) return "(missing)";
    // A REG_DWORD is turned into decimal text: dword:0000002a reads as "dword 42".
    if (type == REG_DWORD) return "dword " + std::to_string(*reinterpret_cast<DWORD*>(buffer));
    // Other types are described, not shown: hex:01,02,03 gives "type 3 size 3".
    if (type != REG_SZ) return "type " + std::to_string(type) + " size " + std::to_string(size);
    // The size of a REG_SZ counts its NUL, so "user" must report 5.
    EXPECT_EQ(size, std::strlen(buffer) + 1);
    return buffer;
  }

  // Declared before path_, because members are initialised in this order and path_ asks dir_ for
  // its name.
  TempDir dir_;
  std::string path_ = dir_.file("registry.reg");
  int version_ = 0;
};

const char kGoodFile[] =
    "REGEDIT4\r\n"
    "\r\n"
    "; the report file type and its open command\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.rpt]\r\n"
    "@=\"QuorvelReport\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\QuorvelReport\\shell\\open\\command]\r\n"
    "@=\"/opt/quorvel/bin/QVW32.EXE %1\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions]\r\n"
    "\"Quorvel Reports Extensions\"=\"4.0;/opt/quorvel/lib/libqvext32.so;1\"\r\n"
    "\"Escapes\"=\"back\\\\slash \\\"quoted\\\" C:\\\\dir\"\r\n"
    "\"Count\"=dword:0000002a\r\n"
    "\"Bytes\"=hex:01,02,\\\r\n"
    "  03\r\n"
    "\"Expand\"=hex(2):41,00\r\n"
    "\"Gr\xC3\xBC\xC3\x9F"
    "e\"=\"\xC3\xA4\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Quorvel]\r\n"
    "\"Name\"=\"user\"\r\n"
    "[HKEY_CLASSES_ROOT\\.txt]\r\n"
    "@=\"txtfile\"\r\n";

TEST_F(Registry, ReadsTheValuesOfAGoodFile) {
  Write(kGoodFile);
  // A null name and "" both ask for the default value.
  struct Case {
    HKEY root;
    const char* key;
    const char* name;
    const char* expected;
  };
  // The rows pair spellings that must agree, such as ".rpt" and ".RPT", with places that must stay
  // apart: Software\Quorvel exists under the current user but not under the local machine. The
  // last two rows read the one .txt key through the alias and through its full path.
  const Case cases[] = {
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.rpt", nullptr, "QuorvelReport"},
      {HKEY_LOCAL_MACHINE, "software\\classes\\.RPT", "", "QuorvelReport"},  // any case
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\QuorvelReport\\shell\\open\\command", nullptr,
       "/opt/quorvel/bin/QVW32.EXE %1"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions",
       "Quorvel Reports Extensions", "4.0;/opt/quorvel/lib/libqvext32.so;1"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions",
       "quorvel reports EXTENSIONS", "4.0;/opt/quorvel/lib/libqvext32.so;1"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions", "Escapes",
       "back\\slash \"quoted\" C:\\dir"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions", "Count",
       "dword 42"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions", "Bytes",
       "type 3 size 3"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions", "Expand",
       "type 2 size 2"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "\xC3\xA4"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions", nullptr,
       "(missing)"},  // no default value
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions", "Other",
       "(missing)"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.doc", nullptr, "(missing)"},
      {HKEY_CURRENT_USER, "Software\\Quorvel", "Name", "user"},
      {HKEY_LOCAL_MACHINE, "Software\\Quorvel", "Name", "(missing)"},
      {HKEY_CLASSES_ROOT, ".txt", nullptr, "txtfile"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.txt", nullptr, "txtfile"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.root, c.key, c.name), c.expected) << c.key << " / " << (c.name ? c.name : "@");
  }
}

TEST_F(Registry, AShortBufferGetsMoreDataAndTheSizeNeeded) {
  Write(kGoodFile);
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.rpt", 0, 9, &key),
            ERROR_SUCCESS);
  DWORD size = 0, type = 0;
  // With no data buffer the query succeeds and only reports the type and the size.
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 14u);  // "QuorvelReport" and its NUL
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  char buffer[14];
  // One byte short: the 13 letters would fit but the NUL would not, so the call must fail and put
  // the needed 14 back into size.
  size = 13;
  EXPECT_EQ(
      RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size),
      ERROR_MORE_DATA);
  EXPECT_EQ(size, 14u);
  // The size is capacity on the way in and length on the way out, so it is set before each query.
  size = 14;
  EXPECT_EQ(
      RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size),
      ERROR_SUCCESS);
  EXPECT_STREQ(buffer, "QuorvelReport");
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The variable still holds the old handle value, and both closing it again and querying through
  // it must be refused.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, EnumeratesSubkeysAndValuesInFileOrder) {
  Write(kGoodFile);
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  std::vector<std::string> names;
  // The loop has no bound of its own: it ends at ERROR_NO_MORE_ITEMS, and the assertion stops it
  // on any other failure.
  for (DWORD i = 0;; ++i) {
    char name[64];
    // Set afresh on each pass, because the call overwrites it with the length of the name, without
    // the NUL.
    DWORD length = sizeof name;
    LSTATUS status = RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(length, std::strlen(name));
    names.push_back(name);
  }
  // "QuorvelReport" has no section of its own; it exists as a parent of shell\open\command. ".txt"
  // comes last because its section, written through HKEY_CLASSES_ROOT, is the last in the file.
  EXPECT_EQ(names, (std::vector<std::string>{".rpt", "QuorvelReport", ".txt"}));
  RegCloseKey(key);
  char name0[64];
  DWORD length0 = sizeof name0;
  // A predefined root can be enumerated without being opened first.
  ASSERT_EQ(
      RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, name0, &length0, nullptr, nullptr, nullptr, nullptr),
      ERROR_SUCCESS);
  EXPECT_STREQ(name0, "SOFTWARE");

  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions",
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
  char name[64];
  char data[64];
  DWORD length = sizeof name, size = sizeof data, type = 0;
  ASSERT_EQ(
      RegEnumValueA(key, 0, name, &length, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size),
      ERROR_SUCCESS);
  EXPECT_STREQ(name, "Quorvel Reports Extensions");
  EXPECT_STREQ(data, "4.0;/opt/quorvel/lib/libqvext32.so;1");
  // Three characters cannot hold the name, which must give ERROR_MORE_DATA rather than a cut name
  // reported as success.
  length = 3;
  EXPECT_EQ(RegEnumValueA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  length = sizeof name;
  // The section has six values, at indexes 0 to 5, so 6 is the first index past the end. The
  // length was restored above so that a short buffer cannot be the cause of the failure.
  EXPECT_EQ(RegEnumValueA(key, 6, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(Registry, AMissingFileIsAnEmptyRegistryAndAChangedFileIsReadAgain) {
  // Nothing has been written yet, so the path names no file.
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.rpt"), "(missing)");
  HKEY root_again;
  // A null subkey opens the root itself, which must work even when the registry is empty.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &root_again), ERROR_SUCCESS);
  RegCloseKey(root_again);
  Write("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.rpt]\n@=\"one\"\n");
  // Stays open across the next Write, to show that a reload does not disturb handles already given
  // out.
  HKEY held;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.rpt", 0, KEY_READ, &held),
            ERROR_SUCCESS);
  Write(
      "Windows Registry Editor Version "
      "5.00\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.rpt]\n@=\"two\"\n");
  // Read opens the key anew and so sees the second version.
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.rpt"), "two");
  // A key opened before reads the version it was opened on.
  char buffer[8];
  DWORD size = sizeof buffer;
  EXPECT_EQ(
      RegQueryValueExA(held, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size),
      ERROR_SUCCESS);
  EXPECT_STREQ(buffer, "one");
  RegCloseKey(held);
}

TEST_F(Registry, ReadsAUtf16File) {
  std::string text = "\xFF\xFE";
  // An ASCII character followed by a zero byte is its UTF-16LE unit: 'W' becomes 57 00. The two
  // bytes above are the little-endian byte-order mark.
  for (char c : std::string(
           "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A]\r\n@=\"b\"\r\n")) {
    text += c;
    text += '\0';
  }
  Write(text);
  EXPECT_EQ(Read(HKEY_CURRENT_USER, "A"), "b");
}

struct BadCase {
  const char* name;
  // A std::string, not a pointer, because the "NUL byte" case holds a zero in the middle that a C
  // string would end at.
  std::string text;
  int line;             // the line the message names
  const char* message;  // a part of the message
};

// Each file starts with keys that are fine; none of them may be readable afterwards.
const BadCase kBadCases[] = {
    {"no header", "[HKEY_CURRENT_USER\\Good]\n@=\"x\"\n", 1, "first line"},
    {"wrong header", "REGEDIT5\n", 1, "first line"},
    {"unknown root", "REGEDIT4\n[HKEY_CURRENT_USER\\Good]\n@=\"x\"\n[HKEY_NOWHERE\\A]\n", 4,
     "unknown root"},
    {"unclosed section", "REGEDIT4\n[HKEY_CURRENT_USER\\Good]\n@=\"x\"\n[HKEY_CURRENT_USER\\A\n", 4,
     "']'"},
    {"value before any section", "REGEDIT4\n@=\"x\"\n", 2, "outside"},
    {"unclosed text", "REGEDIT4\n[HKEY_CURRENT_USER\\Good]\n@=\"x\"\n\"a\"=\"open\n", 4,
     "closing quote"},
    {"unknown escape", "REGEDIT4\n[HKEY_CURRENT_USER\\Good]\n@=\"x\"\n\"a\"=\"\\n\"\n", 4,
     "unknown escape"},
    {"no equals sign", "REGEDIT4\n[HKEY_CURRENT_USER\\Good]\n@=\"x\"\n\"a\" \"b\"\n", 4, "'='"},
    {"bad dword", "REGEDIT4\n[HKEY_CURRENT_USER\\Good]\n@=\"x\"\n\"a\"=dword:123456789\n", 4,
     "dword"},
    {"bad hex", "REGEDIT4\n[HKEY_CURRENT_USER\\Good]\n@=\"x\"\n\"a\"=hex:1,zz\n", 4, "hexadecimal"},
    {"text after the value", "REGEDIT4\n[HKEY_CURRENT_USER\\Good]\n@=\"x\" y\n", 3, "after"},
    {"unknown data", "REGEDIT4\n[HKEY_CURRENT_USER\\Good]\n@=\"x\"\n\"a\"=qword:1\n", 4, "unknown"},
    {"removal", "REGEDIT4\n[HKEY_CURRENT_USER\\Good]\n@=\"x\"\n[-HKEY_CURRENT_USER\\Good]\n", 4,
     "not supported"},
    {"empty key name", "REGEDIT4\n[HKEY_CURRENT_USER\\Good]\n@=\"x\"\n[HKEY_CURRENT_USER\\\\A]\n",
     4, "empty key name"},
    {"NUL byte", "REGEDIT4\n[HKEY_CURRENT_USER\\Good]\n@=\"x\"\n\"a\"=\"b\0\"\n"s, 4, "NUL"},
    {"empty file", "", 1, "header"},
};

TEST_F(Registry, ABadFileIsReportedWithFileAndLineAndNothingOfItIsUsed) {
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.name);
    Write(c.text);
    ::testing::internal::CaptureStderr();
    // The read triggers the parse, so the capture has to surround it.
    std::string value = Read(HKEY_CURRENT_USER, "Good");
    std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(value, "(missing)");
    std::string where = path_ + ":" + std::to_string(c.line) + ":";
    EXPECT_NE(error.find(where), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // Reported once, not on every read.
    ::testing::internal::CaptureStderr();
    // The file has not changed since the failure, so this read must stay silent and still find
    // nothing.
    Read(HKEY_CURRENT_USER, "Good");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  // Mended, the file is read again.
  Write("REGEDIT4\n[HKEY_CURRENT_USER\\Good]\n@=\"x\"\n");
  EXPECT_EQ(Read(HKEY_CURRENT_USER, "Good"), "x");
}

TEST_F(Registry, WithoutASettingTheFileIsInTheConfigurationDirectory) {
  // Undoes SetUp, so that the lookup falls back to the default location.
  unsetenv("QV_REGISTRY");
  std::string path = (qv::testing::TestHome() / "config" / "registry.reg").string();
  std::filesystem::create_directories(qv::testing::TestHome() / "config");
  std::ofstream(path) << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Here]\n@=\"config\"\n";
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "SOFTWARE\\Here"), "config");
  // This file lies outside the fixture's directory, so the test removes it itself; left behind, it
  // would be found by later reads made without QV_REGISTRY.
  std::filesystem::remove(path);
}

TEST_F(Registry, RejectsBadArguments) {
  Write(kGoodFile);
  // Starts non-null, so that the check for null below proves the failed open wrote to it.
  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(0x1234), "A", 0, KEY_READ, &key),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key), ERROR_SUCCESS);
  HKEY sub;
  // The path is taken relative to an opened key here, not to a root.
  EXPECT_EQ(RegOpenKeyExA(key, "Classes\\.rpt", 0, KEY_READ, &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  DWORD reserved = 0, size = 0;
  // The reserved argument must be null; pointing it at a zero is still an error.
  EXPECT_EQ(RegQueryValueExA(key, nullptr, &reserved, nullptr, nullptr, &size),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
  // Closing a predefined root reports success although it was never opened.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

}  // namespace
