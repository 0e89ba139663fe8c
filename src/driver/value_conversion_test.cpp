/*
 * Feeds hand-built MAPI property values, and entry identifiers from a real contents table, to the
 * flat and recurring conversions and compares the result code, the null flag and the exact bytes
 * written. Output buffers start filled with a guard byte, so each case can also show that nothing
 * past the expected size was touched. The first fixture installs the one MAPI function that
 * negative 64-bit texts need and fixes the time zone before each test, since both are process-wide
 * state that the conversions read. The second works on a message store, where a memo's text is
 * reached through the row's entry identifier and then kept in a memo store.
 */
#include "driver/value_conversion.h"

#include <gtest/gtest.h>
#include <mapi/qv_fault.h>
#include <win/file_faults.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/day_number.h"
#include "fields/engine_field_type.h"
#include "mapi/mapi_function_table.h"
#include "mapi/table_cursor.h"
#include "mapi/testing/store_fixture.h"
#include "tables/memo_store.h"

namespace {

// The guard checks only notice bytes that differ from this one: a stray write of 0xAA itself would
// look untouched.
constexpr unsigned char kGuard = 0xAA;

// Splits a count of 100-nanosecond ticks since 1601 (UTC) into the two halves of a FILETIME: the
// cast keeps the low 32 bits, the shift brings down the high 32.
FILETIME FileTime(uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}
// 1996-02-29 23:30:00 UTC and 1996-02-29 13:05:09 UTC.
const FILETIME kLeapNight = FileTime(124701102000000000ull);
const FILETIME kLeapAfternoon = FileTime(124700727090000000ull);
// Beyond what a calendar date can hold.
const FILETIME kUnconvertible = FileTime(0xFFFFFFFFFFFFFFFFull);

// A field descriptor of the given engine type, width and length.
struct Field : FieldDescriptor {
  // Takes width before length, while some case tables below list length first. The flat record
  // cuts texts by length and the recurring record by width, so swapping the two changes what a
  // case tests. The MAPI type and identifier are not set here; the memo tests that read through an
  // entry must fill them in.
  Field(uint16_t type, uint16_t w, uint16_t l) {
    fieldType = type;
    width = w;
    length = l;
  }
};

// A zeroed value of the given type: null pointers, and a count of 0 for the multi-valued types.
// The conversions look only at the type half of the tag, so the identifier 0x6001 has no influence
// on the results.
SPropValue Value(ULONG type) {
  SPropValue v{};
  v.ulPropTag = PROP_TAG(type, 0x6001);
  return v;
}

// The bytes a conversion wrote, with everything after `size` required to be untouched.
struct Output {
  // Larger than the longest text written here: length 256 allows 255 bytes and the terminator,
  // which leaves 44 guard bytes to catch an overrun.
  unsigned char bytes[300];
  // Neither 0 nor 1, so a conversion that forgot to set the flag fails the check instead of
  // passing by luck.
  uint16_t nullFlag = 0x5555;
  char errorText[engineErrorTextCapacity] = {};
  Output() { std::memset(bytes, kGuard, sizeof bytes); }
  template <class T>
  T As() const {
    // Copied rather than cast, because a byte array need not be aligned for T.
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  // The first byte from `from` on that was written.
  size_t WrittenBeyond(size_t from) const {
    // The result equals the buffer's size when nothing was written, which is why callers compare
    // it with sizeof bytes; on a failure it is the offset of the first stray byte.
    for (size_t i = from; i < sizeof bytes; ++i)
      if (bytes[i] != kGuard) return i;
    return sizeof bytes;
  }
  // Relies on the conversion having written a terminator: the guard bytes are not zero and would
  // not end the text.
  std::string Text() const { return reinterpret_cast<const char*>(bytes); }
};

// Sets up the process-wide state anew for each test, so that a test may change the time zone
// without affecting the later ones of this fixture.
class ValueConversionTest : public testing::Test {
 protected:
  void SetUp() override {
    // The conversions call MAPI only to negate 64-bit values.
    MapiFunctions functions;
    // FormatInt64 calls this for each value below zero, so the negative 64-bit and currency cases
    // depend on it.
    functions.FtNegFt = &::FtNegFt;
    SetMapiFunctions(functions);
    setenv("TZ", "UTC", 1);
  }
};

// Shows the two forms of one value side by side: the flat record scales floating-point, currency
// and 64-bit values into a double, while 16-bit, Boolean and 32-bit values stay integers; the
// recurring record takes the raw bytes in each case.
TEST_F(ValueConversionTest, ScalarsInBothRecords) {
  struct Case {
    const char* name;
    SPropValue value;
    double flat;           // the flat record's 64-bit float, or the integer it holds
    size_t flatSize;       // bytes the flat record receives
    int64_t recurring;     // the recurring record's bytes read as an integer of recurringSize
    size_t recurringSize;  // bytes the recurring record receives
  };
  // Builds a value of the given type and lets the caller fill the matching union member, so each
  // case stays on one line.
  auto v = [](ULONG type, auto set) {
    SPropValue value = Value(type);
    set(value.Value);
    return value;
  };
  float r4 = 1.5f;
  int32_t r4Bits;
  // The recurring record copies a float's bytes without converting them, so the expected integer
  // is the bit pattern: 0x3FC00000 for 1.5f, not 1 or 150.
  std::memcpy(&r4Bits, &r4, 4);
  double r8 = 1.5;
  int64_t r8Bits;
  std::memcpy(&r8Bits, &r8, 8);
  double at = 2.25;
  int64_t atBits;
  std::memcpy(&atBits, &at, 8);
  // The flat column holds the scaled number: 1.5 becomes 150. Currency counts 1/10,000 units, so
  // 12345 means 1.2345, and times 0.01 it gives 123.45, again a hundred times the amount.
  const Case kCases[] = {
      {"PT_I2", v(PT_I2, [](auto& x) { x.i = -7; }), -7, 2, -7, 2},
      {"PT_BOOLEAN", v(PT_BOOLEAN, [](auto& x) { x.b = 1; }), 1, 2, 1, 2},
      {"PT_LONG", v(PT_LONG, [](auto& x) { x.l = 7; }), 7, 4, 7, 4},
      {"PT_R4", v(PT_R4, [](auto& x) { x.flt = 1.5f; }), 150.0, 8, r4Bits, 4},
      {"PT_DOUBLE", v(PT_DOUBLE, [](auto& x) { x.dbl = 1.5; }), 150.0, 8, r8Bits, 8},
      {"PT_APPTIME", v(PT_APPTIME, [](auto& x) { x.at = 2.25; }), 225.0, 8, atBits, 8},
      {"PT_CURRENCY", v(PT_CURRENCY, [](auto& x) { x.cur.int64 = 12345; }), 123.45, 8, 12345, 8},
      {"PT_I8", v(PT_I8, [](auto& x) { x.li.QuadPart = -3; }), -300.0, 8, -3, 8},
  };
  // One descriptor serves all cases, since for these types the value's own type decides the form
  // and the field is not consulted.
  Field field(kFieldNumber, 8, 8);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Output flat;
    ASSERT_EQ(
        ConvertFlat(nullptr, c.value, field, nullptr, flat.bytes, &flat.nullFlag, flat.errorText),
        resultOk);
    EXPECT_EQ(flat.nullFlag, 0);
    EXPECT_EQ(flat.WrittenBeyond(c.flatSize), sizeof flat.bytes);
    // The size tells which type was written: 2 and 4 bytes are integers, 8 bytes a double. The
    // double is compared with a small tolerance because the scaling may round.
    switch (c.flatSize) {
      case 2:
        EXPECT_EQ(flat.As<int16_t>(), static_cast<int16_t>(c.flat));
        break;
      case 4:
        EXPECT_EQ(flat.As<int32_t>(), static_cast<int32_t>(c.flat));
        break;
      default:
        EXPECT_DOUBLE_EQ(flat.As<double>(), c.flat);
    }

    Output recurring;
    ASSERT_EQ(ConvertRecurring(c.value, field, recurring.bytes, &recurring.nullFlag), resultOk);
    EXPECT_EQ(recurring.nullFlag, 0);
    EXPECT_EQ(recurring.WrittenBeyond(c.recurringSize), sizeof recurring.bytes);
    // Only the low bytes are filled, so a short negative value must be sign-extended before the
    // comparison: −7 as 16 bits is 0xFFF9, which reads as 65529 until it is narrowed to int16_t.
    int64_t raw = 0;
    std::memcpy(&raw, recurring.bytes, c.recurringSize);
    if (c.recurringSize == 2) raw = static_cast<int16_t>(raw);
    if (c.recurringSize == 4) raw = static_cast<int32_t>(raw);
    EXPECT_EQ(raw, c.recurring);
  }
}

// Separates three outcomes that must not be confused: a missing value succeeds with the null flag
// set, a type without a form is a bad value, and a memo type without a memo store reports no
// memory. None of them may write a byte.
TEST_F(ValueConversionTest, MissingValuesAndTypesWithoutConversion) {
  struct Case {
    ULONG type;
    DriverResult flat;
    DriverResult recurring;
  };
  // The last two rows differ between the records because the flat form wants a memo store, which
  // is null here, while the recurring form has no memo at all. The store is checked before the
  // value's content, so the zeroed values do no harm.
  const Case kCases[] = {
      {PT_NULL, resultOk, resultOk},
      {PT_ERROR, resultOk, resultOk},
      {PT_UNICODE, resultBadValue, resultBadValue},
      {PT_CLSID, resultBadValue, resultBadValue},
      {PT_OBJECT, resultBadValue, resultBadValue},
      {PT_UNSPECIFIED, resultBadValue, resultBadValue},
      {PT_MV_BINARY, resultBadValue, resultBadValue},
      {PT_MV_UNICODE, resultBadValue, resultBadValue},
      {PT_BINARY, resultNoMemory, resultBadValue},
      {PT_MV_STRING8, resultNoMemory, resultBadValue},
  };
  Field field(kFieldString, 254, 254);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "type " << std::hex << c.type);
    SPropValue value = Value(c.type);
    Output flat;
    EXPECT_EQ(
        ConvertFlat(nullptr, value, field, nullptr, flat.bytes, &flat.nullFlag, flat.errorText),
        c.flat);
    EXPECT_EQ(flat.WrittenBeyond(0), sizeof flat.bytes);
    // A missing value or one without a conversion is null; a memo without a store is not a value.
    EXPECT_EQ(flat.nullFlag, c.flat == resultNoMemory ? 0 : 1);
    Output recurring;
    EXPECT_EQ(ConvertRecurring(value, field, recurring.bytes, &recurring.nullFlag), c.recurring);
    EXPECT_EQ(recurring.nullFlag, 1);
    EXPECT_EQ(recurring.WrittenBeyond(0), sizeof recurring.bytes);
  }
}

// A field of capacity n receives at most n − 1 bytes and a terminator, and a UTF-8 character that
// the cut would split is dropped whole.
TEST_F(ValueConversionTest, TextsAreCutWithoutSplittingCharacters) {
  const std::string ascii300(300, 'x');
  // "é" is two bytes, at bytes 252 and 253: a cut after 253 bytes falls between them.
  const std::string split = std::string(252, 'a') + "\xC3\xA9" + "zz";
  // The three bytes lie at 251 to 253, so a cut after 253 bytes would keep two of them; the cut
  // has to step back two bytes, to 251.
  const std::string euro = std::string(251, 'b') + "\xE2\x82\xAC" + "zz";  // three-byte "€"
  struct Case {
    std::string text;
    uint16_t length;
    uint16_t width;
    std::string flat;
    std::string recurring;
  };
  // The rows with different length and width show which limit each record obeys: 10 and 5 give 9
  // and 4 characters. With 256 and 255 the "é" fits in both, and the flat text has room for one
  // "z" more.
  const Case kCases[] = {
      {"Subject", 254, 254, "Subject", "Subject"},
      {ascii300, 254, 254, std::string(253, 'x'), std::string(253, 'x')},
      {ascii300, 10, 5, std::string(9, 'x'), std::string(4, 'x')},
      {split, 254, 254, std::string(252, 'a'), std::string(252, 'a')},
      {split, 256, 255, std::string(252, 'a') + "\xC3\xA9" + "z",
       std::string(252, 'a') + "\xC3\xA9"},
      {euro, 254, 254, std::string(251, 'b'), std::string(251, 'b')},
      // Bytes that are not UTF-8 are cut at the limit, not stepped back over to nothing.
      {std::string(300, '\x80'), 254, 254, std::string(253, '\x80'), std::string(253, '\x80')},
      {"", 254, 254, "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.text.size() << " bytes, length " << c.length << ", width " << c.width);
    SPropValue value = Value(PT_STRING8);
    // The MAPI member is not const, but the conversions only copy from the text.
    value.Value.lpszA = const_cast<char*>(c.text.c_str());
    Field field(kFieldString, c.width, c.length);
    Output flat;
    ASSERT_EQ(
        ConvertFlat(nullptr, value, field, nullptr, flat.bytes, &flat.nullFlag, flat.errorText),
        resultOk);
    EXPECT_EQ(flat.Text(), c.flat);
    // The terminator is the last byte that may be written; the rest of the field is not padded.
    EXPECT_EQ(flat.WrittenBeyond(c.flat.size() + 1), sizeof flat.bytes);
    Output recurring;
    ASSERT_EQ(ConvertRecurring(value, field, recurring.bytes, &recurring.nullFlag), resultOk);
    EXPECT_EQ(recurring.Text(), c.recurring);
    EXPECT_EQ(recurring.WrittenBeyond(c.recurring.size() + 1), sizeof recurring.bytes);
  }

  // A null text is a missing value in both records.
  SPropValue none = Value(PT_STRING8);
  // Unlike the empty text in the table above, which is a value and is written as a lone
  // terminator.
  none.Value.lpszA = nullptr;
  Field field(kFieldString, 254, 254);
  Output flat;
  EXPECT_EQ(ConvertFlat(nullptr, none, field, nullptr, flat.bytes, &flat.nullFlag, flat.errorText),
            resultOk);
  EXPECT_EQ(flat.nullFlag, 1);
  Output recurring;
  EXPECT_EQ(ConvertRecurring(none, field, recurring.bytes, &recurring.nullFlag), resultOk);
  EXPECT_EQ(recurring.nullFlag, 1);
}

// The date must be taken after the shift to local time. In the zone string a negative offset means
// east of UTC, so 23:30 becomes 02:30 of the next day.
TEST_F(ValueConversionTest, TimesAsDayNumbersOrTextInLocalTime) {
  // Three hours east of UTC, 23:30 UTC on 1996-02-29 is already 1 March.
  setenv("TZ", "<+03>-3", 1);
  struct Case {
    FILETIME time;
    uint16_t fieldType;
    uint16_t length;
    int32_t day;       // date fields
    std::string text;  // string fields
  };
  // Length 22 holds all 20 characters of the text, and length 11 just the 10 of the date. The
  // afternoon stays on 29 February, at 16:05 local time. A time that cannot be converted gives the
  // invalid day number or an empty text, but is not flagged as null.
  const Case kCases[] = {
      {kLeapNight, kFieldDate, 4, DayNumber(1996, 3, 1), ""},
      {kLeapNight, kFieldString, 22, 0, "1996/03/01  02:30:00"},
      {kLeapNight, kFieldString, 11, 0, "1996/03/01"},
      {kLeapAfternoon, kFieldDate, 4, DayNumber(1996, 2, 29), ""},
      {kUnconvertible, kFieldDate, 4, kInvalidDayNumber, ""},
      {kUnconvertible, kFieldString, 22, 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "type " << c.fieldType << " length " << c.length);
    SPropValue value = Value(PT_SYSTIME);
    value.Value.ft = c.time;
    Field field(c.fieldType, 8, c.length);
    Output flat;
    ASSERT_EQ(
        ConvertFlat(nullptr, value, field, nullptr, flat.bytes, &flat.nullFlag, flat.errorText),
        resultOk);
    EXPECT_EQ(flat.nullFlag, 0);
    if (c.fieldType == kFieldDate) {
      EXPECT_EQ(flat.As<int32_t>(), c.day);
      EXPECT_EQ(flat.WrittenBeyond(4), sizeof flat.bytes);
    } else {
      EXPECT_EQ(flat.Text(), c.text);
    }
    // The recurring record keeps MAPI's own 64 bits.
    Output recurring;
    ASSERT_EQ(ConvertRecurring(value, field, recurring.bytes, &recurring.nullFlag), resultOk);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(recurring.As<uint64_t>(),
              (uint64_t{c.time.dwHighDateTime} << 32) | c.time.dwLowDateTime);
  }
}

// The text is built from up to three parts of nine digits, and the cases sit on both sides of each
// switch. For 1000000007000 the quotient by a billion is 1000 and the rest 7000, which must be
// padded to 000007000. INT64_MIN has no positive int64_t counterpart; its negated bits are read as
// unsigned, giving 9223372036854775808.
TEST_F(ValueConversionTest, FormatInt64) {
  struct Case {
    int64_t value;
    const char* text;
  };
  const Case kCases[] = {
      {0, "0"},
      {5, "5"},
      {-5, "-5"},
      {4294967295LL, "4294967295"},                    // the largest one-part text
      {4294967296LL, "4294967296"},                    // two parts
      {1000000007LL * 1000, "1000000007000"},          // a zero-padded low part
      {4294967295999999999LL, "4294967295999999999"},  // the largest two-part text
      {4294967296000000000LL, "4294967296000000000"},  // three parts
      {INT64_MAX, "9223372036854775807"},
      {-INT64_MAX, "-9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
  };
  // Each text is compared before the next call overwrites the shared buffer.
  for (const Case& c : kCases) EXPECT_STREQ(FormatInt64(c.value), c.text) << c.value;
}

TEST_F(ValueConversionTest, MultiValuedTexts) {
  SHORT shorts[] = {1, -2};
  LONG longs[] = {70000, -5};
  FLOAT floats[] = {1.5f};
  DOUBLE doubles[] = {1.5, 2e10};
  DOUBLE apptimes[] = {0.25};
  CURRENCY currencies[6];
  // Chosen around the four places after the point: 1234 has exactly four digits, 5 is padded to
  // 0005, and −123 is padded behind its sign, giving -.0123.
  const int64_t amounts[] = {12345, 1234, 5, -5, -123, -12345};
  for (size_t i = 0; i < 6; ++i) currencies[i].int64 = amounts[i];
  LARGE_INTEGER larges[1];
  // The high half is 1 and the low half 0xAB, so both halves show whether they are padded to eight
  // hexadecimal digits.
  larges[0].QuadPart = 0x00000001000000ABLL;
  char a[] = "a", b[] = "b", empty[] = "";
  LPSTR texts[] = {a, b};
  LPSTR withEmpty[] = {a, empty, b};
  FILETIME times[] = {kLeapAfternoon, kLeapNight};

  struct Case {
    const char* name;
    SPropValue value;
    const char* joined;
  };
  // Fills the count and pointer through the 16-bit member whatever the type is. This works because
  // the multi-valued members share one layout, a count followed by a pointer, on which
  // JoinMultiValue also relies when it reads the count.
  auto mv = [](ULONG type, ULONG count, void* values) {
    SPropValue v = Value(type);
    v.Value.MVi.cValues = count;
    v.Value.MVi.lpi = static_cast<SHORT*>(values);
    return v;
  };
  // An empty element still gets its line break, hence two in a row in "a\n\nb". The two times also
  // show that each element is copied out before the date helper's shared buffer is reused for the
  // next.
  const Case kCases[] = {
      {"PT_MV_I2", mv(PT_MV_I2, 2, shorts), "1\n-2"},
      {"PT_MV_LONG", mv(PT_MV_LONG, 2, longs), "70000\n-5"},
      {"PT_MV_R4", mv(PT_MV_R4, 1, floats), "1.500000e+00"},
      {"PT_MV_DOUBLE", mv(PT_MV_DOUBLE, 2, doubles), "1.5\n2e+10"},
      {"PT_MV_APPTIME", mv(PT_MV_APPTIME, 1, apptimes), "0.25"},
      {"PT_MV_CURRENCY", mv(PT_MV_CURRENCY, 6, currencies),
       "1.2345\n.1234\n.0005\n-.0005\n-.0123\n-1.2345"},
      {"PT_MV_I8", mv(PT_MV_I8, 1, larges), "0x00000001000000AB"},
      {"PT_MV_STRING8", mv(PT_MV_STRING8, 2, texts), "a\nb"},
      {"PT_MV_STRING8 with an empty text", mv(PT_MV_STRING8, 3, withEmpty), "a\n\nb"},
      {"PT_MV_SYSTIME", mv(PT_MV_SYSTIME, 2, times), "1996/02/29  13:05:09\n1996/02/29  23:30:00"},
      {"no values", mv(PT_MV_LONG, 0, longs), nullptr},
      {"not multi-valued", Value(PT_LONG), nullptr},
      {"PT_MV_BINARY", mv(PT_MV_BINARY, 0, nullptr), nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const char* joined = JoinMultiValue(c.value);
    if (c.joined) {
      ASSERT_NE(joined, nullptr);
      EXPECT_STREQ(joined, c.joined);
    } else {
      EXPECT_EQ(joined, nullptr);
    }
  }
}

// Covers the path from a multi-valued value through the joined text to a reference into the memo
// store, for a value with elements and for one without.
TEST_F(ValueConversionTest, MultiValuedValuesBecomeMemos) {
  std::unique_ptr<MemoStore> memo = MemoStore::Create();
  ASSERT_TRUE(memo && memo->HasFile());
  char a[] = "a", b[] = "b";
  LPSTR texts[] = {a, b};
  SPropValue value = Value(PT_MV_STRING8);
  value.Value.MVszA = {2, texts};
  // Its count is 0, so joining yields null, which is stored as an empty text rather than reported
  // as a missing value.
  SPropValue none = Value(PT_MV_LONG);
  Field field(kFieldMemo, 10, 10);

  Output first, second;
  ASSERT_EQ(
      ConvertFlat(nullptr, value, field, memo.get(), first.bytes, &first.nullFlag, first.errorText),
      resultOk);
  ASSERT_EQ(ConvertFlat(nullptr, none, field, memo.get(), second.bytes, &second.nullFlag,
                        second.errorText),
            resultOk);
  EXPECT_EQ(first.nullFlag, 0);
  EXPECT_EQ(first.WrittenBeyond(sizeof(MemoReference)), sizeof first.bytes);
  MemoReference ref = first.As<MemoReference>();
  EXPECT_EQ(ref.kind, kMemoReferenceKind);
  // Packed fields are compared as copies: the assertions bind references, which need alignment.
  EXPECT_EQ(uint32_t{ref.length}, 3u);
  EXPECT_EQ(uint32_t{ref.offset}, 0u);
  // No values: an empty memo, referenced at the end of the first.
  MemoReference empty = second.As<MemoReference>();
  EXPECT_EQ(empty.kind, kMemoReferenceKind);
  EXPECT_EQ(uint32_t{empty.length}, 0u);
  EXPECT_EQ(uint32_t{empty.offset}, 3u);

  // One zeroed byte more than the three that are read, so the result ends as a C string.
  char text[4] = {};
  uint32_t read = 0;
  ASSERT_TRUE(memo->ReadText(text, ref.length, ref.offset, &read));
  EXPECT_STREQ(text, "a\nb");
}

// A memo field's column holds the row's entry identifier: the text is read through the message.
class MemoThroughEntryTest : public testing_store::StoreFixture {};

TEST_F(MemoThroughEntryTest, BodyIsReadThroughTheEntry) {
  MapiPtr<IMAPIFolder> folder = MakeFolder(root.get(), "Inbox");
  const std::string body = "Dear reader,\nthe figures are attached.";
  MakeMessage(folder.get(), "With body", &body);
  MakeMessage(folder.get(), "Without body");
  std::unique_ptr<MemoStore> memo = MemoStore::Create();
  ASSERT_TRUE(memo && memo->HasFile());
  Field field(kFieldMemo, 10, 10);
  // These two name the property to open on the message. The column's value is the binary entry
  // identifier and says nothing about which text is wanted.
  field.mapiType = PT_STRING8;
  field.mapiId = 0x1000;  // the body

  // The order fixes the indexes used below: the subject is property 0 and the entry identifier
  // property 1.
  const SizedSPropTagArray(2, columns) = {2, {PR_SUBJECT_A, PR_ENTRYID}};
  MapiTableCursor cursor;
  ASSERT_TRUE(cursor.OpenContentsTable(folder.get()));
  ASSERT_TRUE(cursor.Prepare(reinterpret_cast<const SPropTagArray*>(&columns), nullptr, nullptr));
  int rows = 0;
  while (const SRow* row = cursor.NextRow()) {
    const std::string subject = row->lpProps[0].Value.lpszA;
    SCOPED_TRACE(subject);
    ++rows;
    Output out;
    ASSERT_EQ(ConvertFlat(folder.get(), row->lpProps[1], field, memo.get(), out.bytes,
                          &out.nullFlag, out.errorText),
              resultOk);
    EXPECT_EQ(out.nullFlag, 0);
    MemoReference ref = out.As<MemoReference>();
    EXPECT_EQ(ref.kind, kMemoReferenceKind);
    // A message without a body is no failure: it gives a reference of length 0.
    const std::string expected = subject == "With body" ? body : "";
    ASSERT_EQ(uint32_t{ref.length}, expected.size());
    std::string text(ref.length, '\0');
    uint32_t read = 0;
    if (ref.length > 0) {
      ASSERT_TRUE(memo->ReadText(text.data(), ref.length, ref.offset, &read));
    }
    EXPECT_EQ(text, expected);
    // Without a memo store the conversion cannot deliver the reference.
    EXPECT_EQ(ConvertFlat(folder.get(), row->lpProps[1], field, nullptr, out.bytes, &out.nullFlag,
                          out.errorText),
              resultNoMemory);
  }
  // Without this count, a table that delivered no rows would pass with nothing checked.
  EXPECT_EQ(rows, 2);
}

// A body that cannot be read, or not be kept, is a failure of the read, never an empty text or a
// reference to bytes that are not its own.
TEST_F(MemoThroughEntryTest, ABodyThatCannotBeReadOrKeptFailsWithoutAReference) {
  MapiPtr<IMAPIFolder> folder = MakeFolder(root.get(), "Inbox");
  const std::string body = "Dear reader";
  MakeMessage(folder.get(), "With body", &body);
  Field field(kFieldMemo, 10, 10);
  field.mapiType = PT_STRING8;
  field.mapiId = 0x1000;  // the body
  const SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
  MapiTableCursor cursor;
  ASSERT_TRUE(cursor.OpenContentsTable(folder.get()));
  ASSERT_TRUE(cursor.Prepare(reinterpret_cast<const SPropTagArray*>(&columns), nullptr, nullptr));
  // The cursor is not moved again, so this one row serves all the cases.
  const SRow* row = cursor.NextRow();
  ASSERT_NE(row, nullptr);

  struct Case {
    const char* mapiCall;  // the MAPI call that fails, or null
    HRESULT hr;            // with this code
    const char* fileCall;  // the memo store's file call that fails, or null
    DriverResult result;
    const char* text;  // the start of the error text
  };
  // The first three rows break the read at different depths: the stream, the property and the
  // message itself. Running out of memory has its own result, and its empty expected text matches
  // anything, so the error text is not checked there. The last row reads the body but fails to
  // keep it.
  const Case kCases[] = {
      {"IStream::Read", MAPI_E_NO_ACCESS, nullptr, resultErrorText, "MAPI_E_NO_ACCESS"},
      {"IMessage::OpenProperty", MAPI_E_CALL_FAILED, nullptr, resultErrorText,
       "MAPI_E_CALL_FAILED"},
      {"IMAPIFolder::OpenEntry", MAPI_E_NOT_ENOUGH_MEMORY, nullptr, resultNoMemory, ""},
      {nullptr, S_OK, "WriteFile", resultErrorText, "Cannot keep a memo text in a temporary file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mapiCall ? c.mapiCall : c.fileCall);
    // A new store for each case, so the retry below can expect offset 0.
    std::unique_ptr<MemoStore> memo = MemoStore::Create();
    ASSERT_TRUE(memo && memo->HasFile());
    // The faults are cleared and armed only after the store exists; armed earlier, a fault that
    // strikes once could be used up by the store's creation instead of the conversion.
    QvFaultReset();
    QvFileFaultReset();
    if (c.mapiCall) {
      ASSERT_EQ(QvFaultFailCall(c.mapiCall, 1, c.hr, QV_FAULT_ONCE), S_OK);
    }
    if (c.fileCall) {
      ASSERT_TRUE(QvFileFaultFailCall(c.fileCall, 1, ERROR_HANDLE_DISK_FULL, QV_FILE_FAULT_ONCE));
    }
    Output out;
    EXPECT_EQ(ConvertFlat(folder.get(), row->lpProps[0], field, memo.get(), out.bytes,
                          &out.nullFlag, out.errorText),
              c.result);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // whatever follows in the message is left open.
    EXPECT_EQ(std::string(out.errorText).rfind(c.text, 0), 0u) << out.errorText;
    EXPECT_EQ(out.WrittenBeyond(0), sizeof out.bytes);
    // Cleared before the retry, so that a fault the conversion did not reach cannot strike there.
    QvFaultReset();
    QvFileFaultReset();
    // The next text is stored where the failed one would have been.
    Output next;
    ASSERT_EQ(ConvertFlat(folder.get(), row->lpProps[0], field, memo.get(), next.bytes,
                          &next.nullFlag, next.errorText),
              resultOk);
    const MemoReference reference = next.As<MemoReference>();
    EXPECT_EQ(uint32_t{reference.offset}, 0u);
    std::string text(reference.length, '\0');
    uint32_t read = 0;
    ASSERT_TRUE(memo->ReadText(text.data(), reference.length, reference.offset, &read));
    EXPECT_EQ(text, body);
  }
}

}  // namespace
