/*
 * Checks how a registration text is split into library and entry, which entries count as ordinals,
 * and how a registry text file becomes a list of registrations plus a list of skipped values. The
 * first two tests run tables of cases directly against the functions. The last one writes a file
 * in a temporary directory and passes its path through the QV_REGISTRY environment variable, which
 * is process-wide state, so it has to be cleared before the test ends.
 */
#include "host/extension_registrations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "temp_home.h"

namespace qv::mailclient {
namespace {

TEST(ParseExtensionRegistration, TakesLibraryAndEntryOrTellsWhyNot) {
  struct Case {
    const char* text;
    bool ok;
    // The library when `ok` is true and the expected refusal reason when it is false, so one field
    // serves both outcomes.
    const char* library_or_reason;
    const char* entry;
  };
  const Case cases[] = {
      {"4.0;QVEXT32.DLL;1", true, "QVEXT32.DLL", "1"},
      {"4.0;/opt/qv/lib/libqvext32.so;ExchEntryPoint;01000111111100;0000000", true,
       "/opt/qv/lib/libqvext32.so", "ExchEntryPoint"},
      {"4.0;C:\\Reports\\QVEXT32.DLL;1;", true, "C:\\Reports\\QVEXT32.DLL", "1"},
      {"5.0;QVEXT32.DLL;1", false, "not a version 4.0 registration", ""},
      {"4.0", false, "no library and entry point", ""},
      {"4.0;QVEXT32.DLL", false, "no library and entry point", ""},
      {"4.0;;1", false, "no library and entry point", ""},
      {"4.0;QVEXT32.DLL;", false, "no library and entry point", ""},
      {"", false, "not a version 4.0 registration", ""},
  };
  for (const Case& c : cases) {
    ExtensionRegistration registration;
    std::string reason;
    // A wrong outcome ends the test here, because the checks below would read a registration or a
    // reason that was not filled in.
    ASSERT_EQ(ParseExtensionRegistration("X", c.text, &registration, &reason), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(registration.name, "X");
      EXPECT_EQ(registration.library, c.library_or_reason) << c.text;
      EXPECT_EQ(registration.entry, c.entry) << c.text;
    } else {
      EXPECT_EQ(reason, c.library_or_reason) << c.text;
    }
  }
}

TEST(EntryIsOrdinal, DecimalDigitsFromOneTo65535) {
  struct Case {
    const char* entry;
    bool ordinal;
    unsigned value;
  };
  // Both edges are covered: 0 and 65536 are refused, 1 and 65535 are taken. Leading zeros do not
  // matter, so 007 is 7.
  const Case cases[] = {{"1", true, 1},   {"65535", true, 65535}, {"007", true, 7},
                        {"0", false, 0},  {"65536", false, 0},    {"123456", false, 0},
                        {"1a", false, 0}, {"", false, 0},         {"ExchEntryPoint", false, 0},
                        {"-1", false, 0}};
  for (const Case& c : cases) {
    unsigned value = 0;
    EXPECT_EQ(EntryIsOrdinal(c.entry, &value), c.ordinal) << c.entry;
    if (c.ordinal) {
      EXPECT_EQ(value, c.value) << c.entry;
    }
  }
}

TEST(ReadExtensionRegistrations, EveryValueInRegistryOrderWithTheBadOnesTold) {
  testing::TempDir dir;
  std::string path = dir.file("registry.reg");
  // Binary mode keeps the CRLF line ends as written. The unnamed stream closes at the end of the
  // statement, so the file is complete before it is read.
  std::ofstream(path, std::ios::binary)
      << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions]"
         "\r\n"
         "\"Quorvel Reports Extensions\"=\"4.0;QVEXT32.DLL;1\"\r\n"
         "\"Old\"=\"3.0;OLD.DLL;1\"\r\n"
         "\"Number\"=dword:00000001\r\n"
         "\"Second\"=\"4.0;/lib/second.so;Entry;0100\"\r\n";
  setenv("QV_REGISTRY", path.c_str(), 1);
  ExtensionRegistrations found = ReadExtensionRegistrations();
  ASSERT_EQ(found.registrations.size(), 2u);
  EXPECT_EQ(found.registrations[0].name, "Quorvel Reports Extensions");
  EXPECT_EQ(found.registrations[0].library, "QVEXT32.DLL");
  EXPECT_EQ(found.registrations[1].name, "Second");
  EXPECT_EQ(found.registrations[1].entry, "Entry");
  // One value fails on its version and one on its type; neither keeps the entry behind them from
  // being read.
  EXPECT_EQ(found.skipped,
            (std::vector<std::string>{"Old: not a version 4.0 registration", "Number: not text"}));

  std::ofstream(path, std::ios::binary | std::ios::trunc) << "REGEDIT4\r\n";
  setenv("QV_REGISTRY", dir.file("missing.reg").c_str(), 1);  // no key at all
  found = ReadExtensionRegistrations();
  EXPECT_TRUE(found.registrations.empty());
  EXPECT_TRUE(found.skipped.empty());
  unsetenv("QV_REGISTRY");
}

}  // namespace
}  // namespace qv::mailclient
