// What a renderer is told about a report before, during and after its rows.
//
// The runner builds these plain records; renderers read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "value.h"

namespace qv::render {

// How a column's values are shown.
enum class ColumnKind { kText, kNumber, kCurrency, kBoolean, kDate, kDateTime };

// Numbers and currency: right-aligned, with totals.
inline bool IsNumeric(ColumnKind kind) {
  return kind == ColumnKind::kNumber || kind == ColumnKind::kCurrency;
}

struct Column {
  std::string name;  // the field name, which is also the heading
  ColumnKind kind = ColumnKind::kText;
};

// One group level: the key the rows are grouped by.
struct GroupLevel {
  std::string name;  // a field name or a key formula as given
  int column = -1;   // the column that shows the key, or -1 when it is not a shown column
};

struct ReportLayout {
  std::string title;  // the report's title, or the table path of a query
  std::vector<Column> columns;
  std::vector<GroupLevel> groups;  // outermost first
  std::vector<int> summed;         // columns with totals (sum, average, minimum, maximum)
};

// The totals of one summed column over a group or the whole report.
struct ColumnTotals {
  int column = -1;
  uint64_t values = 0;  // non-null values counted
  double sum = 0;
  double minimum = 0;
  double maximum = 0;
  double average() const { return values ? sum / static_cast<double>(values) : 0; }
};

struct Totals {
  uint64_t count = 0;                 // rows
  std::vector<ColumnTotals> columns;  // one per ReportLayout::summed, in that order
};

// A row's cells, one per column.
using Cells = std::vector<formula::Value>;

}  // namespace qv::render
