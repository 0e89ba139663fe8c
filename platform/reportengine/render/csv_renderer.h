// The report as CSV (RFC 4180: comma-separated, CRLF line ends, fields quoted where needed) with
// a header row.
//
// A text cell that a spreadsheet would read as a formula (one that starts with =, +, -, @, a tab
// or a carriage return) gets a leading single quote.  A report with groups or totals gets a first
// column "Record" ("row", "group" or "total") and a last column "Count": group and total lines
// carry the group's key in its column, the count, and each summed column's sum.  A group key
// that no column shows (a formula such as Month({Received})) gets a column of its own after
// "Record", filled on rows and on the lines of its group.  Created by MakeRenderer.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "renderer.h"

namespace qv::render {

class CsvRenderer : public Renderer {
 public:
  explicit CsvRenderer(std::ostream& out) : out_(out) {}
  void Begin(const ReportLayout& layout) override;
  void GroupHeader(size_t level, const formula::Value& key) override;
  void Row(const Cells& cells) override;
  void GroupFooter(size_t level, const formula::Value& key, const Totals& totals) override;
  void End(const Totals& grand, bool interrupted) override;

  // The cell as a CSV field: neutralised when `text` and quoted when it must be.
  static std::string Field(const std::string& cell, bool text);

 private:
  void SummaryLine(const char* record, size_t levels, const Totals& totals);
  // ",key,..." for the key columns, with the keys of the outermost `levels` groups.
  std::string KeyCells(size_t levels) const;

  std::ostream& out_;
  ReportLayout layout_;
  bool marked_ = false;             // the Record and Count columns are present
  Cells keys_;                      // the key of each open group level
  std::vector<size_t> keyColumns_;  // the group levels shown in columns of their own
};

}  // namespace qv::render
