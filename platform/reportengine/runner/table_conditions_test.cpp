/*
 * Builds conditions over a small made-up table and inspects the blocks that come out: which ends a
 * range has, whether they are inclusive, and which bytes the bounds hold. Fields supplies one
 * column for each kind of treatment, On makes a condition on a column by its index, and Read takes
 * a bound back out of its bytes. Other tests cover the conditions that must yield no block and the
 * day numbers that the date bounds rest on.
 */
#include "table_conditions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qv::engine {
namespace {

using formula::CompareOp;
using formula::SimpleCondition;
using formula::Value;

// Fields of each kind the conditions treat differently.
struct Fields {
  char names[8][24] = {"Size", "Flags16", "Attachment", "Received",
                       "Sent", "Subject", "Amount",     "Item Text"};
  // Each name here points into names of the same object, so a Fields must stay where it was built
  // while its info is in use.
  FieldInfo info[8] = {};
  Fields() {
    // Pairs of field type and MAPI type; the position is the number given to On. Columns 3 and 4
    // share a MAPI type and differ only in field type, which decides between a day number and a
    // text bound. Columns 5 and 7 likewise part text from memo.
    const uint16_t types[8][2] = {{kFieldInt32, 0x0003},    {kFieldInt16, 0x0002},
                                  {kFieldBoolean, 0x000B},  {kFieldDate, 0x0040},
                                  {kFieldString, 0x0040},   {kFieldString, 0x001E},
                                  {kFieldCurrency, 0x0006}, {kFieldMemo, 0x001E}};
    for (int i = 0; i < 8; ++i) {
      info[i].name = names[i];
      info[i].fieldType = types[i][0];
      info[i].mapiType = types[i][1];
    }
  }
};

// The text "f" reaches only the description lines; the field is found by its index.
SimpleCondition On(int field, CompareOp op, Value v) {
  return SimpleCondition{field, "f", op, std::move(v)};
}

// Bounds are kept as byte arrays, so the value is copied out rather than read through a cast
// pointer.
template <typename T>
T Read(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

TEST(TableConditionsTest, IntegerRangesByOperator) {
  Fields f;
  struct {
    CompareOp op;
    uint16_t include;
    // low and high say whether that end exists; the inclusive flags are compared only where it
    // does.
    bool low, lowInclusive, high, highInclusive;
  } cases[] = {
      {CompareOp::kEq, 1, true, true, true, true},    {CompareOp::kNe, 0, true, true, true, true},
      {CompareOp::kLt, 1, false, false, true, false}, {CompareOp::kLe, 1, false, false, true, true},
      {CompareOp::kGt, 1, true, false, false, false}, {CompareOp::kGe, 1, true, true, false, false},
  };
  for (auto& c : cases) {
    TableConditions t("Inbox", f.info, {On(0, c.op, Value::Number(1000))});
    ASSERT_EQ(t.count(), 1u);
    const TableCondition& b = *t.blocks()[0];
    EXPECT_STREQ(b.tableName, "Inbox");
    EXPECT_STREQ(b.fieldName, "Size");
    EXPECT_EQ(b.include, c.include);
    ASSERT_EQ(b.rangeCount, 1);
    const ValueRange& r = b.ranges[0];
    EXPECT_EQ(r.low != nullptr, c.low) << formula::CompareOpText(c.op);
    EXPECT_EQ(r.high != nullptr, c.high) << formula::CompareOpText(c.op);
    if (r.low) {
      EXPECT_EQ(Read<int32_t>(r.low), 1000);
      EXPECT_EQ(r.lowInclusive != 0, c.lowInclusive);
    }
    if (r.high) {
      EXPECT_EQ(Read<int32_t>(r.high), 1000);
      EXPECT_EQ(r.highInclusive != 0, c.highInclusive);
    }
  }
}

TEST(TableConditionsTest, BoundsInEachFieldsFlatForm) {
  Fields f;
  // The class cannot be copied, yet this form works: the object is built directly in the variable,
  // so the block's pointers stay right.
  auto t16 = TableConditions("T", f.info, {On(1, CompareOp::kGe, Value::Number(-3))});
  EXPECT_EQ(Read<int16_t>(t16.blocks()[0]->ranges[0].low), -3);
  auto tb = TableConditions("T", f.info, {On(2, CompareOp::kEq, Value::Boolean(true))});
  EXPECT_EQ(Read<uint16_t>(tb.blocks()[0]->ranges[0].low), 1);
  auto ts = TableConditions("T", f.info, {On(5, CompareOp::kEq, Value::Text("Hello"))});
  EXPECT_STREQ(static_cast<const char*>(ts.blocks()[0]->ranges[0].low), "Hello");
  // The text goes through a time value and back, so the bound must reproduce it to the character,
  // two blanks included.
  auto when = formula::ParseDateTimeText("1996/02/29  13:05:09");
  auto tt = TableConditions("T", f.info, {On(4, CompareOp::kGt, Value::Time(*when))});
  EXPECT_STREQ(static_cast<const char*>(tt.blocks()[0]->ranges[0].low), "1996/02/29  13:05:09");
}

TEST(TableConditionsTest, DateFieldsWidenToWholeDays) {
  Fields f;
  auto when = formula::ParseDateTimeText("1996/02/29  13:05:09");
  // The literal is at 13:05:09, but the expected bounds depend only on its day, 2450142, and the
  // day after. Strict and inclusive operators therefore share the same bounds.
  int32_t day = DayNumberOf(1996, 2, 29);
  struct {
    CompareOp op;
    int32_t low, high;  // 0: no bound
  } cases[] = {{CompareOp::kGt, day, 0},
               {CompareOp::kGe, day, 0},
               {CompareOp::kLt, 0, day + 1},
               {CompareOp::kLe, 0, day + 1},
               {CompareOp::kEq, day, day + 1}};
  for (auto& c : cases) {
    TableConditions t("T", f.info, {On(3, c.op, Value::Time(*when))});
    ASSERT_EQ(t.count(), 1u);
    const ValueRange& r = t.blocks()[0]->ranges[0];
    EXPECT_EQ(r.low ? Read<int32_t>(r.low) : 0, c.low);
    EXPECT_EQ(r.high ? Read<int32_t>(r.high) : 0, c.high);
    if (r.low) {
      EXPECT_TRUE(r.lowInclusive);
    }
    if (r.high) {
      EXPECT_FALSE(r.highInclusive);
    }
  }
  // Passing <> down would drop rows of the same day at another time, so no block may appear.
  EXPECT_EQ(TableConditions("T", f.info, {On(3, CompareOp::kNe, Value::Time(*when))}).count(), 0u);
}

TEST(TableConditionsTest, WhatTheDriverCannotTakeStaysWithTheEngine) {
  Fields f;
  // The 254-character text is one past the longest that is passed down.
  std::vector<SimpleCondition> kept = {
      On(0, CompareOp::kGt, Value::Number(10.5)),       // not integral
      On(1, CompareOp::kEq, Value::Number(70000)),      // beyond 16 bits
      On(2, CompareOp::kLt, Value::Boolean(true)),      // booleans: = and <> only
      On(5, CompareOp::kLt, Value::Text("m")),          // text order is the store's own
      On(5, CompareOp::kEq, Value::Text("trailing ")),  // the driver drops trailing blanks
      On(5, CompareOp::kEq, Value::Text(std::string(254, 'x'))),
      On(6, CompareOp::kEq, Value::Number(5)),     // scaled currency
      On(7, CompareOp::kEq, Value::Text("body")),  // memo
  };
  // One object takes all the conditions, so a single one wrongly passed down makes the count
  // nonzero, and the description lines below show which.
  TableConditions t("T", f.info, kept);
  EXPECT_EQ(t.count(), 0u);
  ASSERT_EQ(t.description().size(), kept.size());
  for (const std::string& line : t.description())
    EXPECT_EQ(line.rfind("kept by the engine: ", 0), 0u) << line;
}

TEST(DayNumberTest, TheDriversCount) {
  struct {
    int y, m, d;
    int32_t n;
  } cases[] = {{2000, 1, 1, 2451544},
               {1900, 1, 1, 2415020},
               {1582, 10, 15, 2299160},
               {1996, 3, 1, 2450143},
               {1970, 1, 1, 2440587}};
  // Each pair is checked in both directions, so an error in one conversion cannot hide behind the
  // same error in the other.
  for (auto& c : cases) {
    EXPECT_EQ(DayNumberOf(c.y, c.m, c.d), c.n) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    DateOfDayNumber(c.n, &y, &m, &d);
    // Packs the date into one number, 1996-03-01 becoming 19960301, so that one comparison covers
    // all three parts.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
}

}  // namespace
}  // namespace qv::engine
