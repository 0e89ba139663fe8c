/*
 * Writes the report as an aligned table, holding output back until the column widths are known.
 * Row, GroupHeader and GroupFooter turn their input into Pending entries and pass them to Emit,
 * which queues them at first and writes them directly once measured_ is set. FixWidths makes that
 * switch: it writes the headings and the rule, then the queue in its original order. It runs when
 * enough rows are held or at End, and the widths do not change afterwards.
 */
#include "text_renderer.h"

#include <algorithm>

#include "visible_text.h"

namespace qv::render {

namespace {

// Characters, not bytes: a UTF-8 sequence counts once.
size_t DisplayLength(const std::string& s) {
  // Continuation bytes have the form 10xxxxxx and are skipped, so "…", three bytes long, adds 1.
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// One line that a terminal shows as it is: line breaks and tabs of memo texts become blanks,
// other control characters visible escapes.
std::string OneLine(std::string s) {
  // Done before Escaped, which would otherwise turn line breaks and tabs into visible escapes
  // instead of blanks.
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return Escaped(s);
}

std::string Fit(const std::string& s, size_t width, bool right) {
  size_t length = DisplayLength(s);
  if (length > width) {
    // Cut before the character that would not fit, keeping whole UTF-8 sequences.
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      // One place is kept for the ellipsis: at width 48 the 48th character stops the loop and 47
      // are copied. Continuation bytes never reach the count, so they follow their first byte.
      if ((c & 0xC0) != 0x80 && ++chars > width - 1) break;
      out += s[i];
    }
    return out + "…";
  }
  std::string pad(width - length, ' ');
  return right ? pad + s : s + pad;
}

}  // namespace

void TextRenderer::Begin(const ReportLayout& layout) {
  // A copy is kept because later events refer to columns and groups by index, and its names are
  // changed below.
  layout_ = layout;
  // Names may come from the input too: the title is the table path, a column may be a formula.
  layout_.title = Escaped(layout_.title);
  for (Column& c : layout_.columns) c.name = Escaped(c.name);
  for (GroupLevel& g : layout_.groups) g.name = Escaped(g.name);
  // Widths start from the headings after escaping, since an escape takes more room: the single
  // byte 07 becomes the four characters \x07.
  widths_.clear();
  for (const Column& c : layout_.columns)
    widths_.push_back(std::min(DisplayLength(c.name), kMaxWidth));
  if (!layout_.title.empty()) out_ << Bold(layout_.title) << "\n\n";
}

void TextRenderer::Emit(Pending p) {
  if (measured_) {
    if (p.isRow)
      WriteRow(p.cells);
    else
      out_ << p.line << "\n";
    return;
  }
  // Only rows widen columns and count towards kMeasureRows; group lines are queued just to keep
  // their place between the rows.
  if (p.isRow) {
    for (size_t i = 0; i < p.cells.size() && i < widths_.size(); ++i)
      widths_[i] = std::max(widths_[i], std::min(DisplayLength(p.cells[i]), kMaxWidth));
    ++rowsHeld_;
  }
  pending_.push_back(std::move(p));
  // Checked after the row is measured and queued, so the 200th row still counts towards the widths
  // and is written with the rest.
  if (rowsHeld_ >= kMeasureRows) FixWidths();
}

void TextRenderer::FixWidths() {
  // End calls this for every report, so a long one, whose widths are already fixed, must not get
  // its headings twice.
  if (measured_) return;
  measured_ = true;
  std::vector<std::string> headings;
  std::string rule;
  for (size_t i = 0; i < layout_.columns.size(); ++i) {
    headings.push_back(layout_.columns[i].name);
    if (i) rule += "  ";
    rule += std::string(widths_[i], '-');
  }
  bool color = color_;
  color_ = false;
  WriteRow(headings);
  color_ = color;
  out_ << rule << "\n";
  for (Pending& p : pending_) {
    if (p.isRow)
      WriteRow(p.cells);
    else
      out_ << p.line << "\n";
  }
  pending_.clear();
}

void TextRenderer::WriteRow(const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < cells.size() && i < widths_.size(); ++i) {
    if (i) line += "  ";
    ColumnKind kind = layout_.columns[i].kind;
    line += Fit(cells[i], widths_[i], kind == ColumnKind::kNumber);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  out_ << line << "\n";
}

void TextRenderer::GroupHeader(size_t level, const formula::Value& key) {
  const GroupLevel& g = layout_.groups[level];
  // A key that no column shows has no kind of its own and is treated as text.
  ColumnKind kind =
      g.column >= 0 ? layout_.columns[static_cast<size_t>(g.column)].kind : ColumnKind::kText;
  std::string text = CellText(key, kind);
  Emit({false,
        {},
        std::string(level * 2, ' ') +
            Bold(g.name + ": " + (text.empty() ? "(none)" : OneLine(text)))});
}

void TextRenderer::Row(const Cells& cells) {
  Pending p{true, {}, {}};
  for (size_t i = 0; i < cells.size(); ++i)
    p.cells.push_back(OneLine(CellText(cells[i], layout_.columns[i].kind)));
  Emit(std::move(p));
}

std::string TextRenderer::TotalsText(const Totals& totals) const {
  std::string text = std::to_string(totals.count) + (totals.count == 1 ? " row" : " rows");
  for (const ColumnTotals& t : totals.columns) {
    text +=
        "; " + layout_.columns[static_cast<size_t>(t.column)].name + ": sum " + NumberText(t.sum);
    // Without non-null values there is no average, minimum or maximum to show, so only the sum
    // appears.
    if (t.values) {
      text += ", average " + NumberText(t.average()) + ", minimum " + NumberText(t.minimum) +
              ", maximum " + NumberText(t.maximum);
    }
  }
  return text;
}

void TextRenderer::GroupFooter(size_t level, const formula::Value&, const Totals& totals) {
  // The line carries its own newline and gets another when written, which leaves a blank line
  // after each group.
  Emit({false, {}, std::string(level * 2 + 2, ' ') + TotalsText(totals) + "\n"});
}

void TextRenderer::End(const Totals& grand, bool interrupted) {
  // A report shorter than kMeasureRows is still queued here, and one without rows still needs its
  // headings, so this comes before the total.
  FixWidths();
  out_ << "\n" << Bold("Total: " + TotalsText(grand)) << "\n";
  if (interrupted) out_ << "(interrupted: not every row was read)\n";
  out_.flush();
}

}  // namespace qv::render
