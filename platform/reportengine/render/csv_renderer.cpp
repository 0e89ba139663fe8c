/*
 * Writes a report to a stream as lines of CSV. Begin fixes the column plan (marked_ and
 * keyColumns_) that later lines must follow, so it has to come first. GroupHeader writes nothing
 * and only stores the key, which Row and SummaryLine then read. End adds the grand total where the
 * plan has one and flushes.
 */
#include "csv_renderer.h"

namespace qv::render {

std::string CsvRenderer::Field(const std::string& cell, bool text) {
  std::string s = cell;
  // The single quote goes in before the search for commas, so it ends up inside the quoted field:
  // =A,B becomes "'=A,B". A cell that is not text, such as the number -5, is left alone.
  if (text && !s.empty() &&
      (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' || s[0] == '\t' || s[0] == '\r'))
    s.insert(s.begin(), '\'');
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string quoted = "\"";
  for (char c : s) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void CsvRenderer::Begin(const ReportLayout& layout) {
  layout_ = layout;
  marked_ = !layout_.groups.empty() || !layout_.summed.empty();
  std::string line = marked_ ? "Record" : "";
  // A group key that no column shows gets a column of its own after "Record".
  keyColumns_.clear();
  for (size_t l = 0; l < layout_.groups.size(); ++l) {
    if (layout_.groups[l].column >= 0) continue;
    keyColumns_.push_back(l);
    line += "," + Field(layout_.groups[l].name, true);
  }
  for (size_t i = 0; i < layout_.columns.size(); ++i) {
    if (i || marked_) line += ",";
    line += Field(layout_.columns[i].name, true);
  }
  if (marked_) line += ",Count";
  out_ << line << "\r\n";
}

std::string CsvRenderer::KeyCells(size_t levels) const {
  std::string cells;
  for (size_t l : keyColumns_) {
    // Levels from `levels` on give a default value but still their comma, so the columns stay
    // aligned; the total line passes 0 and so carries no key.
    formula::Value key = l < levels && l < keys_.size() ? keys_[l] : formula::Value();
    cells += "," + Field(DataText(key, ColumnKind::kText), key.type() == formula::ValueType::kText);
  }
  return cells;
}

void CsvRenderer::Row(const Cells& cells) {
  std::string line = marked_ ? "row" + KeyCells(layout_.groups.size()) : "";
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i || marked_) line += ",";
    line += Field(DataText(cells[i], layout_.columns[i].kind),
                  cells[i].type() == formula::ValueType::kText);
  }
  if (marked_) line += ",";
  out_ << line << "\r\n";
}

void CsvRenderer::SummaryLine(const char* record, size_t levels, const Totals& totals) {
  Cells cells(layout_.columns.size());
  for (size_t l = 0; l < levels && l < layout_.groups.size(); ++l)
    if (layout_.groups[l].column >= 0)
      cells[static_cast<size_t>(layout_.groups[l].column)] = keys_[l];
  for (const ColumnTotals& t : totals.columns)
    cells[static_cast<size_t>(t.column)] = formula::Value::Number(t.sum);
  std::string line = record + KeyCells(levels);
  for (size_t i = 0; i < cells.size(); ++i)
    line += "," + Field(DataText(cells[i], layout_.columns[i].kind),
                        cells[i].type() == formula::ValueType::kText);
  out_ << line << "," << totals.count << "\r\n";
}

void CsvRenderer::GroupHeader(size_t level, const formula::Value& key) {
  // Also drops the keys of deeper levels, which belonged to the previous group: a header at level
  // 0 leaves one key.
  keys_.resize(level + 1);
  keys_[level] = key;
}

void CsvRenderer::GroupFooter(size_t level, const formula::Value&, const Totals& totals) {
  // Levels count from 0, so the footer of level 1 carries the keys of levels 0 and 1.
  SummaryLine("group", level + 1, totals);
}

void CsvRenderer::End(const Totals& grand, bool interrupted) {
  // With two columns and one key column, the interrupted record gets 1 + 2 + 1 = 4 commas, which
  // makes five fields like the header.
  if (marked_) SummaryLine("total", 0, grand);
  // As the other forms do, the file says that it is incomplete: a record of its own where there
  // is a Record column, else a last line whose first cell says so.
  if (interrupted)
    out_ << (marked_ ? "interrupted" : "(interrupted: not every row was read)")
         << std::string(marked_ ? keyColumns_.size() + layout_.columns.size() + 1
                                : layout_.columns.size() - 1,
                        ',')
         << "\r\n";
  out_.flush();
}

}  // namespace qv::render
