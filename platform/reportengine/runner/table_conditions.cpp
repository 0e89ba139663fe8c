/*
 * Turns the conditions of a selection formula into driver blocks, at most one block for each
 * condition. The constructor picks a branch by the field's type and the literal's type, writes the
 * literal as raw bytes in that field's form through Bound, and lets Add build a range and a
 * condition that point at those bytes. A condition that no branch takes adds no block and is only
 * described as kept by the engine. The blocks hold plain pointers into the members, so those
 * members may grow at the end but their elements must never move.
 */
#include "table_conditions.h"

#include <cmath>
#include <cstring>

#include "qv/calendar.h"

namespace qv::engine {

using formula::CompareOp;
using formula::ValueType;

// The driver's count puts 1970-01-01, where the civil calendar counts from, at 2440587.
constexpr int32_t kDayNumberOf1970 = 2440587;

// Example: 2000-01-01 is 10957 days after 1970-01-01, and 10957 + 2440587 = 2451544.
int32_t DayNumberOf(int year, int month, int day) {
  return static_cast<int32_t>(
      calendar::DaysFromCivil({year, static_cast<unsigned>(month), static_cast<unsigned>(day)}) +
      kDayNumberOf1970);
}

void DateOfDayNumber(int32_t dayNumber, int* year, int* month, int* day) {
  const calendar::CivilDate date = calendar::CivilFromDays(dayNumber - kDayNumberOf1970);
  *year = date.year;
  *month = static_cast<int>(date.month);
  *day = static_cast<int>(date.day);
}

// Copies the bytes, so callers may pass the address of a local. The result is an index and not a
// pointer, which leaves -1 free to mean an open end in Add.
int TableConditions::Bound(const void* data, size_t size) {
  bounds_.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  return static_cast<int>(bounds_.size() - 1);
}

// The name and the range are stored before the condition that points at them. Appending to a deque
// leaves references to its earlier elements valid, so blocks built by former calls keep working.
void TableConditions::Add(const std::string& field, bool include, int low, bool lowInclusive,
                          int high, bool highInclusive) {
  names_.push_back(field);
  ValueRange range{};
  range.low = low >= 0 ? bounds_[static_cast<size_t>(low)].data() : nullptr;
  range.lowInclusive = lowInclusive ? 1 : 0;
  range.high = high >= 0 ? bounds_[static_cast<size_t>(high)].data() : nullptr;
  range.highInclusive = highInclusive ? 1 : 0;
  ranges_.push_back(range);
  TableCondition c{};
  c.tableName = tableName_.data();
  c.fieldName = names_.back().data();
  c.include = include ? 1 : 0;
  c.rangeCount = 1;
  c.ranges = &ranges_.back();
  conditions_.push_back(c);
  pointers_.push_back(&conditions_.back());
}

TableConditions::TableConditions(std::string tableName, const FieldInfo* fields,
                                 const std::vector<formula::SimpleCondition>& conditions)
    : tableName_(std::move(tableName)) {
  for (const formula::SimpleCondition& c : conditions) {
    // The index is used as it comes: it must lie within the table's field descriptions.
    const FieldInfo& f = fields[c.fieldIndex];
    std::string name = f.name ? f.name : "";
    std::string text = "{" + c.fieldText + "} " + formula::CompareOpText(c.op) + " " +
                       (c.literal.type() == ValueType::kText ? "\"" + c.literal.text() + "\""
                                                             : formula::DisplayText(c.literal));
    // The range for op against bound b: = [b,b]; <> not [b,b]; < (,b); <= (,b]; > (b,); >= [b,).
    auto addOp = [&](CompareOp op, int b) {
      switch (op) {
        // For = and <> both ends share one stored bound; only the include flag tells them apart.
        case CompareOp::kEq:
          Add(name, true, b, true, b, true);
          break;
        case CompareOp::kNe:
          Add(name, false, b, true, b, true);
          break;
        case CompareOp::kLt:
          Add(name, true, -1, false, b, false);
          break;
        case CompareOp::kLe:
          Add(name, true, -1, false, b, true);
          break;
        case CompareOp::kGt:
          Add(name, true, b, false, -1, false);
          break;
        case CompareOp::kGe:
          Add(name, true, b, true, -1, false);
          break;
        default:
          break;
      }
    };
    // A larger count after the branches shows that one of them added a block, so no branch has to
    // report its choice.
    size_t before = pointers_.size();
    ValueType type = c.literal.type();
    if ((f.fieldType == kFieldInt16 || f.fieldType == kFieldInt32) && type == ValueType::kNumber) {
      double v = c.literal.number();
      double limit = f.fieldType == kFieldInt16 ? 32767.0 : 2147483647.0;
      // Turns away 10.5, NaN and whatever lies beyond the limit, which makes the casts below
      // exact. The limit is symmetric, so -32768 stays with the engine for a 16-bit field.
      if (v == std::trunc(v) && std::fabs(v) <= limit) {
        if (f.fieldType == kFieldInt16) {
          int16_t b = static_cast<int16_t>(v);
          addOp(c.op, Bound(&b, sizeof b));
        } else {
          int32_t b = static_cast<int32_t>(v);
          addOp(c.op, Bound(&b, sizeof b));
        }
      }
    } else if (f.fieldType == kFieldBoolean && type == ValueType::kBoolean &&
               (c.op == CompareOp::kEq || c.op == CompareOp::kNe)) {
      uint16_t b = c.literal.boolean() ? 1 : 0;
      addOp(c.op, Bound(&b, sizeof b));
    } else if (f.fieldType == kFieldDate && type == ValueType::kDateTime &&
               c.op != CompareOp::kNe) {
      // Without a local time no block is added, and the condition stays with the engine.
      auto l = formula::ToLocalTime(c.literal.time());
      if (l) {
        // For 1996-02-29 13:05:09, day is 2450142 and next is 2450143: > gives [2450142,), < gives
        // (,2450143) and = gives [2450142,2450143). Excluding that whole day for <> would lose its
        // rows at other times, hence the test above.
        int32_t day = DayNumberOf(l->year, l->month, l->day);
        int32_t next = day + 1;
        // Whole days: from the literal's day on, or up to the end of it.
        switch (c.op) {
          case CompareOp::kGt:
          case CompareOp::kGe:
            Add(name, true, Bound(&day, 4), true, -1, false);
            break;
          case CompareOp::kLt:
          case CompareOp::kLe:
            Add(name, true, -1, false, Bound(&next, 4), false);
            break;
          default: {
            int low = Bound(&day, 4);
            Add(name, true, low, true, Bound(&next, 4), false);
            break;
          }
        }
      }
    } else if (f.fieldType == kFieldString && f.mapiType == kMapiTypeSystime &&
               type == ValueType::kDateTime) {
      // The extra byte is the terminating zero, so the driver gets a C string.
      std::string t = formula::FormatDateTimeText(c.literal.time());
      addOp(c.op, Bound(t.c_str(), t.size() + 1));
    } else if (f.fieldType == kFieldString && f.mapiType == kMapiTypeString8 &&
               type == ValueType::kText && c.op == CompareOp::kEq) {
      // The empty test comes first because back() needs at least one character.
      const std::string& t = c.literal.text();
      if (t.size() <= 253u && (t.empty() || t.back() != ' '))
        addOp(c.op, Bound(t.c_str(), t.size() + 1));
    }
    description_.push_back((pointers_.size() > before ? "passed down: " : "kept by the engine: ") +
                           text);
  }
}

}  // namespace qv::engine
