/*
 * Checks the l-string functions, case conversion and the wsprintfA family through their public
 * calls. Formatting cases mostly pass through a local helper that calls wvsprintfA and compares
 * the answered count with the text actually written. The comparison and bounded-copy tests run
 * tables of inputs, with null pointers and UTF-8 text among them. Expected UTF-8 bytes are written
 * as escapes, so the results do not depend on the source file's encoding.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "win/kernel.h"

namespace {

std::string Format(const char* format, ...) {
  // The buffer is larger than the 1024 bytes a call may write, and the '#' fill makes a missing
  // NUL show up as a wrong length.
  char buffer[1100];
  std::memset(buffer, '#', sizeof buffer);
  va_list arguments;
  va_start(arguments, format);
  int length = wvsprintfA(buffer, format, arguments);
  va_end(arguments);
  EXPECT_EQ(length, static_cast<int>(std::strlen(buffer)));
  return buffer;
}

TEST(WsprintfA, FormatsEachConversion) {
  EXPECT_EQ(Format("%s and %s", "one", "two"), "one and two");
  EXPECT_EQ(Format("[%c]", 'x'), "[x]");
  // INT32_MIN is the one int32_t value whose magnitude cannot be held in an int32_t.
  EXPECT_EQ(Format("%d %i %d", 42, -7, INT32_MIN), "42 -7 -2147483648");
  EXPECT_EQ(Format("%u", 4294967295u), "4294967295");
  EXPECT_EQ(Format("%x %X", 0xbeefu, 0xbeefu), "beef BEEF");
  EXPECT_EQ(Format("%08X", 0x80040107u), "80040107");  // the HRESULT texts
  EXPECT_EQ(Format("%08X", 0x1234u), "00001234");
  EXPECT_EQ(Format("%ld %lu %lx %lX", -5, 5u, 255u, 255u), "-5 5 ff FF");
  // The width counts the sign: -42 in five places leaves room for two zeros, which go after the
  // minus.
  EXPECT_EQ(Format("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042");
  EXPECT_EQ(Format("%-6s|%6s", "ab", "ab"), "ab    |    ab");
  EXPECT_EQ(Format("%.2s", "abc"), "ab");
  EXPECT_EQ(Format("%#x %#X %#x", 255u, 255u, 0u), "0xff 0XFF 0");
  EXPECT_EQ(Format("100%%"), "100%");
  EXPECT_EQ(Format("%s", static_cast<const char*>(nullptr)), "(null)");
  // An unknown conversion takes no argument, so none is passed.
  EXPECT_EQ(Format("%q stays"), "%q stays");
  EXPECT_EQ(Format("%s\\%s", "C:\\Reports", "QVW32.EXE"), "C:\\Reports\\QVW32.EXE");
  EXPECT_EQ(Format("\"%s\" cannot be started !", "a b"), "\"a b\" cannot be started !");
  EXPECT_EQ(Format("%4d/%02d/%02d  %02d:%02d:%02d", 2024, 3, 31, 1, 59, 59),
            "2024/03/31  01:59:59");
}

TEST(WsprintfA, WritesAtMost1024BytesWithoutSplittingUtf8) {
  std::string long_text(2000, 'a');
  std::string out = Format("%s", long_text.c_str());
  // Of the 1024 bytes, the last one is the NUL, which leaves 1023 for text.
  EXPECT_EQ(out, std::string(1023, 'a'));
  // 1022 bytes, then a two-byte sequence that would end at byte 1024: it stays out.
  std::string text = std::string(1022, 'b') + "\xC3\xBC";
  out = Format("%s", text.c_str());
  EXPECT_EQ(out, std::string(1022, 'b'));
  char buffer[1100];
  // Calls the variadic function itself, which the helper bypasses; the count of 3 leaves out the
  // NUL.
  EXPECT_EQ(wsprintfA(buffer, "%d-%s", 7, "x"), 3);
  EXPECT_STREQ(buffer, "7-x");
}

TEST(Lstrcmpi, ComparesIgnoringAsciiCase) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"IPM.Microsoft.FolderDesign.NamedView", "ipm.microsoft.folderdesign.namedview", 0},
      {"Subject", "SUBJECT", 0},
      {"abc", "abd", -1},
      {"B", "a", 1},
      {"ab", "abc", -1},
      {"", "", 0},
      {"\xC3\xBC", "\xC3\x9C", 1},  // ü and Ü: only ASCII folds
      {nullptr, "a", -1},
      {"a", nullptr, 1},
      {nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    int result = lstrcmpiA(c.a, c.b);
    // Only the sign is compared, so the table does not depend on the size of the result.
    EXPECT_EQ((result > 0) - (result < 0), c.sign)
        << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
  }
  // 'S' is 0x53 and 's' is 0x73, so the pair that lstrcmpiA calls equal is ordered here.
  EXPECT_LT(lstrcmpA("Subject", "subject"), 0);
}

TEST(LstrcpynA, CopiesAtMostOneLessThanTheLengthAndNeverHalfASequence) {
  struct Case {
    const char* source;
    int length;
    const char* expected;
  };
  // In the UTF-8 cases a length of 4 leaves 3 bytes for text, which would end in the middle of the
  // two-byte ü, so only "Gr" is copied. A length of 5 leaves 4 bytes and ü fits whole.
  const Case cases[] = {
      {"abcdef", 4, "abc"},
      {"abc", 4, "abc"},
      {"abc", 1, ""},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       4, "Gr"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       5, "Gr\xC3\xBC"},
  };
  for (const Case& c : cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(lstrcpynA(buffer, c.source, c.length), buffer);
    EXPECT_STREQ(buffer, c.expected);
  }
  char untouched[4] = "xyz";
  // A length of 0 writes nothing, not even a NUL.
  EXPECT_EQ(lstrcpynA(untouched, "abc", 0), untouched);
  EXPECT_STREQ(untouched, "xyz");
}

TEST(Strings, LengthCopyConcatenateAndCase) {
  EXPECT_EQ(lstrlenA("abc"), 3);
  EXPECT_EQ(lstrlenA(nullptr), 0);
  char buffer[32];
  EXPECT_EQ(lstrcpyA(buffer, "C:\\Reports"), buffer);
  // Appends to what lstrcpyA has just left in the buffer, so the order of the two calls matters.
  EXPECT_EQ(lstrcatA(buffer, "\\quorvel"), buffer);
  EXPECT_STREQ(buffer, "C:\\Reports\\quorvel");
  // An array and not a pointer to a literal, because the conversion writes into the text.
  char text[] = "Mixed Case \xC3\x9C";
  EXPECT_EQ(CharUpperA(text), text);
  EXPECT_STREQ(text, "MIXED CASE \xC3\x9C");
  EXPECT_STREQ(CharLowerA(text), "mixed case \xC3\x9C");
  // A single character travels in the pointer's low word.
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(CharUpperA(reinterpret_cast<LPSTR>(ULONG_PTR{'q'}))),
            ULONG_PTR{'Q'});
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(CharLowerA(reinterpret_cast<LPSTR>(ULONG_PTR{'Q'}))),
            ULONG_PTR{'q'});
}

}  // namespace
