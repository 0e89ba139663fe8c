// The selection conditions the engine passes down to the driver, in the engine's blocks.
//
// Built from the conditions field op literal of a selection formula's top-level "and" terms.
// A condition is passed down only where the driver's selection keeps every row that the
// formula selects (the engine evaluates the whole formula itself afterwards):
//  - 16- and 32-bit integer fields, with integral literals: = <> < <= > >= exactly;
//  - boolean fields: = and <>;
//  - date fields (day numbers): the literal's day widened to whole days, so that no row of the
//    literal's own day is lost; <> stays with the engine;
//  - date-time fields read as text: the literal in the system's date-time text, exactly;
//  - text fields: = with a literal of at most 253 characters and no trailing blank (the driver
//    drops trailing blanks).
// Number and currency fields (scaled floats) and memo fields stay with the engine.  The object
// owns the blocks and their bounds; they live as long as it does.  Not copyable.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "driver_table.h"
#include "formula.h"

namespace qv::engine {

// The driver's day number (2451544 is 2000-01-01) of a local calendar date, and back.
int32_t DayNumberOf(int year, int month, int day);
void DateOfDayNumber(int32_t dayNumber, int* year, int* month, int* day);

class TableConditions {
 public:
  // `fields`: the table's field descriptions, indexed by the conditions' field numbers.
  TableConditions(std::string tableName, const FieldInfo* fields,
                  const std::vector<formula::SimpleCondition>& conditions);
  TableConditions(const TableConditions&) = delete;
  TableConditions& operator=(const TableConditions&) = delete;

  TableCondition** blocks() { return pointers_.empty() ? nullptr : pointers_.data(); }
  uint32_t count() const { return static_cast<uint32_t>(pointers_.size()); }
  // One line per condition passed down, and one per condition kept back, for --explain.
  const std::vector<std::string>& description() const { return description_; }

 private:
  // Adds one block; low/high are indexes into bounds_ or -1.
  void Add(const std::string& field, bool include, int low, bool lowInclusive, int high,
           bool highInclusive);
  int Bound(const void* data, size_t size);

  std::string tableName_;
  std::deque<std::vector<uint8_t>> bounds_;  // a deque: adding never moves earlier bounds
  std::deque<std::string> names_;
  std::deque<ValueRange> ranges_;
  std::deque<TableCondition> conditions_;
  std::vector<TableCondition*> pointers_;
  std::vector<std::string> description_;
};

}  // namespace qv::engine
