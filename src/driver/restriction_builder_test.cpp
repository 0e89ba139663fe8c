#include "driver/restriction_builder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fields/engine_field_type.h"
#include "mapi/mapi_function_table.h"
#include "mapi/testing/mapi_memory.h"

namespace {

// A restriction as text: AND(..), OR(..), NOT(..), and GE(tag=value) for property nodes, with
// the value shown by the type of its own tag.
std::string Describe(const SRestriction& node) {
  auto list = [](const char* name, ULONG count, const SRestriction* children) {
    std::string text = std::string(name) + "(";
    for (ULONG i = 0; i < count; ++i) text += (i ? "," : "") + Describe(children[i]);
    return text + ")";
  };
  switch (node.rt) {
    case RES_AND:
      return list("AND", node.res.resAnd.cRes, node.res.resAnd.lpRes);
    case RES_OR:
      return list("OR", node.res.resOr.cRes, node.res.resOr.lpRes);
    case RES_NOT:
      return "NOT(" + Describe(*node.res.resNot.lpRes) + ")";
    case RES_PROPERTY:
      break;
    default:
      return "?";
  }
  static const char* const relops[] = {"LT", "LE", "GT", "GE", "EQ", "NE"};
  const SPropertyRestriction& property = node.res.resProperty;
  const SPropValue& value = *property.lpProp;
  char text[160];
  char shown[96];
  switch (PROP_TYPE(value.ulPropTag)) {
    case PT_I2:
      std::snprintf(shown, sizeof shown, "%d", value.Value.i);
      break;
    case PT_BOOLEAN:
      std::snprintf(shown, sizeof shown, "%u", value.Value.b);
      break;
    case PT_LONG:
      std::snprintf(shown, sizeof shown, "%d", value.Value.l);
      break;
    case PT_R4:
      std::snprintf(shown, sizeof shown, "%gf", value.Value.flt);
      break;
    case PT_DOUBLE:
      std::snprintf(shown, sizeof shown, "%g", value.Value.dbl);
      break;
    case PT_APPTIME:
      std::snprintf(shown, sizeof shown, "%gat", value.Value.at);
      break;
    case PT_CURRENCY:
      std::snprintf(shown, sizeof shown, "%lld", static_cast<long long>(value.Value.cur.int64));
      break;
    case PT_I8:
      std::snprintf(shown, sizeof shown, "%lld", static_cast<long long>(value.Value.li.QuadPart));
      break;
    case PT_STRING8:
      std::snprintf(shown, sizeof shown, "\"%s\"", value.Value.lpszA);
      break;
    case PT_SYSTIME: {
      const uint64_t ticks =
          (uint64_t{value.Value.ft.dwHighDateTime} << 32) | value.Value.ft.dwLowDateTime;
      const time_t seconds = static_cast<time_t>(ticks / 10000000 - 11644473600ULL);
      std::tm utc;
      gmtime_r(&seconds, &utc);
      std::strftime(shown, sizeof shown, "%Y-%m-%dT%H:%M:%S", &utc);
      if (ticks % 10000000 != 0) {
        std::snprintf(shown + std::strlen(shown), sizeof shown - std::strlen(shown), ".%07u",
                      static_cast<unsigned>(ticks % 10000000));
      }
      std::strcat(shown, "Z");
      if (ticks == 0) std::snprintf(shown, sizeof shown, "time0");
      break;
    }
    case PT_NULL:
      std::snprintf(shown, sizeof shown, "null");
      break;
    default:
      std::snprintf(shown, sizeof shown, "type%u", PROP_TYPE(value.ulPropTag));
      break;
  }
  std::snprintf(text, sizeof text, "%s(%08X=%s)", relops[property.relop], property.ulPropTag,
                shown);
  // The value carries the column's identifier whatever its type.
  EXPECT_EQ(PROP_ID(value.ulPropTag), PROP_ID(property.ulPropTag)) << text;
  return text;
}

// Bounds in the engine's flat-record forms, each in storage of its own.
struct Bound {
  explicit Bound(int16_t v) { std::memcpy(bytes, &v, sizeof v); }
  explicit Bound(int32_t v) { std::memcpy(bytes, &v, sizeof v); }
  explicit Bound(double v) { std::memcpy(bytes, &v, sizeof v); }
  explicit Bound(const char* text) { std::snprintf(bytes, sizeof bytes, "%s", text); }
  char bytes[64] = {};
};

class RestrictionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A zone an hour east of UTC in winter: local midnight of 2000-01-01 is 23:00 UTC the day
    // before.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    Add("Subject", kFieldString, PT_STRING8, 0x0037);
    Add("Size", kFieldInt32, PT_LONG, 0x0E08);
    Add("Received", kFieldDate, PT_SYSTIME, 0x0E06);
    Add("Sent", kFieldString, PT_SYSTIME, 0x0039);  // dates as text
    Add("Price", kFieldCurrency, PT_CURRENCY, 0x8001);
    Add("Ratio", kFieldNumber, PT_R4, 0x8002);
    Add("Weight", kFieldNumber, PT_DOUBLE, 0x8003);
    Add("Moment", kFieldNumber, PT_APPTIME, 0x8004);
    Add("Count", kFieldNumber, PT_I8, 0x8005);
    Add("Level", kFieldInt16, PT_I2, 0x8006);
    Add("Attachment", kFieldBoolean, PT_BOOLEAN, 0x0E1B);
    Add("Certificate", kFieldNone, PT_BINARY, 0x3A22);
  }
  void Add(const char* name, uint16_t type, uint16_t mapiType, uint16_t mapiId) {
    auto field = std::make_unique<FieldDescriptor>();
    field->name = name;
    field->fieldType = type;
    field->mapiType = mapiType;
    field->mapiId = mapiId;
    source.fields.push_back(std::move(field));
  }
  // A condition on table `table`, field `field`, over `ranges`.
  TableCondition& Condition(const char* table, const char* field, uint16_t include,
                            std::vector<ValueRange> ranges) {
    rangeLists.push_back(std::move(ranges));
    names.push_back(table);
    names.push_back(field);
    TableCondition condition = {};
    condition.tableName = names[names.size() - 2].data();
    condition.fieldName = names.back().data();
    condition.include = include;
    condition.rangeCount = static_cast<uint16_t>(rangeLists.back().size());
    condition.ranges = rangeLists.back().data();
    conditions.push_back(condition);
    return conditions.back();
  }
  // The restriction built for table "Inbox", or "" when none was built.
  std::string Build() {
    void* block = nullptr;
    EXPECT_EQ(Mapi().MAPIAllocateBuffer(sizeof(SRestriction), &block), S_OK);
    MapiBuffer<SRestriction, BoundMapiFree> root(static_cast<SRestriction*>(block));
    std::memset(root.get(), 0, sizeof(SRestriction));
    std::vector<TableCondition*> pointers;
    for (TableCondition& condition : conditions) pointers.push_back(&condition);
    bool filled = true;
    EXPECT_EQ(BuildTableRestriction(source, "Inbox", pointers.data(),
                                    static_cast<uint16_t>(pointers.size()), root.get(), filled),
              S_OK);
    return filled ? Describe(*root) : "";
  }
  ValueRange Range(const Bound* low, bool lowInclusive, const Bound* high, bool highInclusive) {
    return ValueRange{low ? low->bytes : nullptr, lowInclusive, high ? high->bytes : nullptr,
                      highInclusive};
  }

  TestMapiMemory memory;
  MapiTableSource source;
  std::vector<std::vector<ValueRange>> rangeLists;
  std::deque<std::string> names;  // a deque: conditions keep pointers into earlier names
  std::vector<TableCondition> conditions;
};

TEST_F(RestrictionTest, OneConditionFillsTheRootAndTheTableNameCaseDoesNotMatter) {
  conditions.reserve(4);
  Bound low(int32_t{100}), high(int32_t{200});
  Condition("INBOX", "size", 1, {Range(&low, true, &high, false)});
  EXPECT_EQ(Build(), "AND(GE(0E080003=100),LT(0E080003=200))");
}

TEST_F(RestrictionTest, ConditionsOnOtherTablesAndUnknownFieldsAreLeftOut) {
  conditions.reserve(4);
  Bound low(int32_t{100});
  Condition("Contacts", "Size", 1, {Range(&low, false, nullptr, false)});
  Condition("Inbox", "No Such Field", 1, {Range(&low, false, nullptr, false)});
  Condition("Inbox", "Size", 1, {Range(&low, false, nullptr, false)});
  // Several conditions in the query: an AND that counts only those built.
  EXPECT_EQ(Build(), "AND(GT(0E080003=100))");
}

TEST_F(RestrictionTest, AnUnknownFieldAloneGivesNoRestriction) {
  conditions.reserve(1);
  Bound low(int32_t{100});
  Condition("Inbox", "No Such Field", 1, {Range(&low, true, nullptr, false)});
  EXPECT_EQ(Build(), "");
}

TEST_F(RestrictionTest, ExcludedRangesBecomeANotOverAnOr) {
  conditions.reserve(1);
  Bound a(int32_t{1}), b(int32_t{5}), c(int32_t{10});
  Condition("Inbox", "Size", 0, {Range(&a, true, &b, true), Range(nullptr, false, &c, true)});
  EXPECT_EQ(Build(), "NOT(OR(AND(GE(0E080003=1),LE(0E080003=5)),LE(0E080003=10)))");
}

TEST_F(RestrictionTest, ConditionWithoutRangesHoldsForNoValue) {
  conditions.reserve(2);
  Condition("Inbox", "Size", 1, {});
  Condition("Inbox", "Subject", 0, {});
  EXPECT_EQ(Build(), "AND(OR(),NOT(OR()))");
}

struct BoundCase {
  const char* field;
  Bound low;
  Bound high;
  const char* expected;
};

TEST_F(RestrictionTest, BoundsAreConvertedToTheColumnsType) {
  const BoundCase cases[] = {
      // Currency: 5.00 to 10.00 units are 500.0 and 1000.0 here, 50000 and 100000 for MAPI.
      {"Price", Bound(500.0), Bound(1000.0), "AND(GE(80010006=50000),LE(80010006=100000))"},
      // Dates: from local midnight of 2000-01-01 (day 2451544) to the end of 2000-01-02.
      {"Received", Bound(int32_t{2451544}), Bound(int32_t{2451545}),
       "AND(GE(0E060040=1999-12-31T23:00:00Z),LE(0E060040=2000-01-02T22:59:59.9999999Z))"},
      // A date text covers its whole second, minute or day.
      {"Sent", Bound("2000/01/01  00:00:00"), Bound("2000/07/01 12:30:15"),
       "AND(GE(00390040=1999-12-31T23:00:00Z),LE(00390040=2000-07-01T10:30:15.9999999Z))"},
      {"Sent", Bound("2000/01/01"), Bound("2000/07/01 12:30"),
       "AND(GE(00390040=1999-12-31T23:00:00Z),LE(00390040=2000-07-01T10:30:59.9999999Z))"},
      {"Sent", Bound("1999/12/31 23:59:59"), Bound("2000/01/01"),
       "AND(GE(00390040=1999-12-31T22:59:59Z),LE(00390040=2000-01-01T22:59:59.9999999Z))"},
      // A text that is not a date leaves the condition to the engine.
      {"Sent", Bound("2000/01/01"), Bound("yesterday"), ""},
      {"Sent", Bound("2000/13/01"), Bound("2000/01/01"), ""},
      // Numbers arrive times 100 and go back to the column's own type.
      {"Ratio", Bound(25.0), Bound(150.0), "AND(GE(80020004=0.25f),LE(80020004=1.5f))"},
      {"Weight", Bound(-250.0), Bound(1e6), "AND(GE(80030005=-2.5),LE(80030005=10000))"},
      {"Moment", Bound(3650000.0), Bound(3650050.0),
       "AND(GE(80040007=36500at),LE(80040007=36500.5at))"},
      {"Count", Bound(700.0), Bound(123456789900.0), "AND(GE(80050014=7),LE(80050014=1234567899))"},
      // Among integers, x >= 1.5 is x >= 2 and x <= 9.5 is x <= 9.
      {"Count", Bound(150.0), Bound(950.0), "AND(GE(80050014=2),LE(80050014=9))"},
      {"Level", Bound(int16_t{-3}), Bound(int16_t{3}), "AND(GE(80060002=-3),LE(80060002=3))"},
      {"Attachment", Bound(int16_t{1}), Bound(int16_t{1}), "AND(GE(0E1B000B=1),LE(0E1B000B=1))"},
      // Texts lose their trailing blanks.
      {"Subject", Bound("Budget   "), Bound("Budget z"),
       "AND(GE(0037001E=\"Budget\"),LE(0037001E=\"Budget z\"))"},
      // A type without a form compares with no value.
      {"Certificate", Bound("x"), Bound("y"), "AND(GE(3A220102=null),LE(3A220102=null))"},
  };
  for (const BoundCase& c : cases) {
    conditions.clear();
    conditions.reserve(1);
    Condition("Inbox", c.field, 1, {Range(&c.low, true, &c.high, true)});
    EXPECT_EQ(Build(), c.expected) << c.field;
  }
}

// Near a change of the zone's offset a local time is ambiguous: the bound moves outward by the
// change, and inward under a negation, whose rows are those outside.
TEST_F(RestrictionTest, DateTextsNearAnOffsetChangeKeepEveryRowTheEngineKeeps) {
  conditions.reserve(2);
  Bound spring("2000/03/26 01:30:00");  // summer time starts at 02:00 local that night
  Condition("Inbox", "Sent", 1, {Range(&spring, true, nullptr, false)});
  Condition("Inbox", "Sent", 0, {Range(&spring, true, nullptr, false)});
  EXPECT_EQ(Build(),
            "AND(GE(00390040=2000-03-25T23:30:00Z),NOT(GE(00390040=2000-03-26T01:30:00Z)))");
}

TEST_F(RestrictionTest, ExclusiveIntegerBoundsKeepTheirMeaning) {
  conditions.reserve(1);
  // x > 1.5 is x > 1 and x < 9.5 is x < 10.
  Bound low(150.0), high(950.0);
  Condition("Inbox", "Count", 1, {Range(&low, false, &high, false)});
  EXPECT_EQ(Build(), "AND(GT(80050014=1),LT(80050014=10))");
}

}  // namespace
