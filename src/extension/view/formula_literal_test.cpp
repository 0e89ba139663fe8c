/*
 * Checks the exact text FormatFormulaLiteral gives for property values, with one table of cases
 * per test. The first test covers the types whose text does not depend on the time zone, and some
 * that have no literal. The second formats times while it switches the process-wide TZ variable
 * from case to case, and puts the variable back at the end for whatever runs next in the process.
 */
#include "extension/view/formula_literal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace {

// The formatter looks only at the type half of the tag, so the identifier is arbitrary. Cases that
// expect no literal because of their type can use the zeroed value as it is.
SPropValue Value(ULONG type) {
  SPropValue v{};
  v.ulPropTag = PROP_TAG(type, 0x6000);
  return v;
}

// 100-nanosecond ticks since 1601 as a FILETIME.
FILETIME FileTimeOf(unsigned long long ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The ticks of 2024-03-01 09:30:05 UTC.
constexpr unsigned long long kMarchFirst = 133537590050000000ULL;

TEST(FormulaLiteralTest, WritesEveryScalarType) {
  struct Case {
    const char* what;
    SPropValue value;
    std::optional<std::string> literal;
  };
  // The callback must set the union member that belongs to the type, since nothing here checks the
  // pair.
  auto with = [](ULONG type, auto set) {
    SPropValue v = Value(type);
    set(v.Value);
    return v;
  };
  // lpszA points to non-const characters, hence arrays instead of string literals. Because they
  // are static, the lambdas can name them without a capture.
  static char quoted[] = "a\"b\"c";
  static char plain[] = "abc";
  static char empty[] = "";
  // Currency counts ten-thousandths: 5 is padded to 00005 and split before its last four digits
  // into 0.0005; for -5 the zeros go in after the sign. An empty string still gives a pair of
  // quotes, while a null pointer gives no literal.
  const Case cases[] = {
      {"16-bit", with(PT_I2, [](auto& v) { v.i = -12; }), "-12"},
      {"32-bit", with(PT_LONG, [](auto& v) { v.l = 1000; }), "1000"},
      {"32-bit negative", with(PT_LONG, [](auto& v) { v.l = -2147483647 - 1; }), "-2147483648"},
      // A float is written as the double the engine holds, in full.
      {"float", with(PT_R4, [](auto& v) { v.flt = 1.5f; }), "1.5"},
      {"float not exact in binary", with(PT_R4, [](auto& v) { v.flt = 0.1f; }),
       "0.10000000149011612"},
      {"double", with(PT_DOUBLE, [](auto& v) { v.dbl = 3.14159265358979; }), "3.14159265358979"},
      {"double large", with(PT_DOUBLE, [](auto& v) { v.dbl = 1e300; }), "1e+300"},
      {"double not finite",
       with(PT_DOUBLE, [](auto& v) { v.dbl = std::numeric_limits<double>::infinity(); }),
       std::nullopt},
      {"application time", with(PT_APPTIME, [](auto& v) { v.at = 45352.25; }), "45352.25"},
      {"currency", with(PT_CURRENCY, [](auto& v) { v.cur.int64 = 123456; }), "12.3456"},
      {"currency negative", with(PT_CURRENCY, [](auto& v) { v.cur.int64 = -12345; }), "-1.2345"},
      {"currency below one", with(PT_CURRENCY, [](auto& v) { v.cur.int64 = 1234; }), "0.1234"},
      {"currency tiny", with(PT_CURRENCY, [](auto& v) { v.cur.int64 = 5; }), "0.0005"},
      {"currency tiny negative", with(PT_CURRENCY, [](auto& v) { v.cur.int64 = -5; }), "-0.0005"},
      {"currency zero", with(PT_CURRENCY, [](auto& v) { v.cur.int64 = 0; }), "0.0000"},
      {"currency large", with(PT_CURRENCY, [](auto& v) { v.cur.int64 = 50000000000000LL; }),
       "5000000000.0000"},
      {"boolean true", with(PT_BOOLEAN, [](auto& v) { v.b = 1; }), "TRUE"},
      {"boolean other nonzero", with(PT_BOOLEAN, [](auto& v) { v.b = 0xFFFF; }), "TRUE"},
      {"boolean false", with(PT_BOOLEAN, [](auto& v) { v.b = 0; }), "FALSE"},
      {"64-bit small", with(PT_I8, [](auto& v) { v.li.QuadPart = 123; }), "123"},
      {"64-bit above 32 bits", with(PT_I8, [](auto& v) { v.li.QuadPart = 5000000000LL; }),
       "5000000000"},
      {"64-bit above 10^18", with(PT_I8, [](auto& v) { v.li.QuadPart = 1234567890123456789LL; }),
       "1234567890123456789"},
      {"64-bit negative", with(PT_I8, [](auto& v) { v.li.QuadPart = -5000000000LL; }),
       "-5000000000"},
      {"64-bit most negative",
       with(PT_I8, [](auto& v) { v.li.QuadPart = std::numeric_limits<LONGLONG>::min(); }),
       "-9223372036854775808"},
      {"string", with(PT_STRING8, [](auto& v) { v.lpszA = plain; }), "\"abc\""},
      {"string with quotes", with(PT_STRING8, [](auto& v) { v.lpszA = quoted; }),
       "\"a\" + '\"' + \"b\" + '\"' + \"c\""},
      {"empty string", with(PT_STRING8, [](auto& v) { v.lpszA = empty; }), "\"\""},
      {"null string", with(PT_STRING8, [](auto& v) { v.lpszA = nullptr; }), std::nullopt},
      {"binary", Value(PT_BINARY), std::nullopt},
      {"16-bit text", Value(PT_UNICODE), std::nullopt},
      {"multi-valued", Value(PT_MV_LONG), std::nullopt},
      {"error", Value(PT_ERROR), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFormulaLiteral(c.value), c.literal) << c.what;
}

TEST(FormulaLiteralTest, WritesTimesInTheLocalZone) {
  struct Case {
    const char* zone;
    unsigned long long ticks;
    const char* literal;
  } cases[] = {
      {"UTC0", kMarchFirst, "\"2024/03/01  09:30:05\""},
      {"EST5", kMarchFirst, "\"2024/03/01  04:30:05\""},
      {"JST-9", kMarchFirst, "\"2024/03/01  18:30:05\""},
      // Across midnight into the previous day, month and year.
      {"EST5", 133485408000000000ULL, "\"2023/12/31  19:00:00\""},
      // The earliest time a file time holds.
      {"UTC0", 0, "\"1601/01/01  00:00:00\""},
  };
  const char* saved = std::getenv("TZ");
  // Copied before the loop, because setenv may invalidate the pointer that getenv returned.
  std::string before = saved ? saved : "";
  for (const Case& c : cases) {
    // POSIX zone strings count hours west of UTC as positive, so EST5 turns 09:30:05 into 04:30:05
    // and JST-9 turns it into 18:30:05.
    setenv("TZ", c.zone, 1);
    SPropValue v = Value(PT_SYSTIME);
    v.Value.ft = FileTimeOf(c.ticks);
    EXPECT_EQ(FormatFormulaLiteral(v), std::optional<std::string>(c.literal)) << c.zone;
  }
  // EXPECT_EQ does not end the test on a mismatch, so the zone is restored after a failed case
  // too. A variable that was unset before is removed, not left empty.
  if (saved) {
    setenv("TZ", before.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
}

}  // namespace
