/*
 * Writes a report as one HTML page with its style inside and a single table. The calls must come
 * in document order: Begin opens the page and the table body, group headers, rows and footers add
 * table rows, and End closes the body, puts the grand total in the table foot and ends the page.
 * Report text passes Escape just before it is written, and keys_ carries each group's text from
 * its header to its footer.
 */
#include "html_renderer.h"

namespace qv::render {

namespace {

// Goes into the page unescaped. The class names must match those written below: n for numeric
// cells, memo for text with line breaks, and group0, group1 and so on by level, of which levels 1
// and 2 have an indent of their own.
const char kStyle[] = R"(
:root { color-scheme: light dark; --line: #d0d7de; --head: #f3f5f7; --group: #e8eef6; --muted: #57606a; }
@media (prefers-color-scheme: dark) { :root { --line: #3d444d; --head: #1f242b; --group: #1c2a3a; --muted: #9198a1; } }
body { font: 14px/1.45 system-ui, sans-serif; margin: 2rem; }
h1 { font-size: 1.4rem; margin: 0 0 .25rem; }
p.meta { color: var(--muted); margin: 0 0 1rem; }
table { border-collapse: collapse; width: 100%; }
th, td { padding: .3rem .6rem; border-bottom: 1px solid var(--line); text-align: left; vertical-align: top; }
thead th { position: sticky; top: 0; background: var(--head); }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
td.memo { white-space: pre-wrap; max-width: 40rem; }
tr.group th { background: var(--group); font-weight: 600; }
tr.group1 th { padding-left: 1.6rem; } tr.group2 th { padding-left: 2.6rem; }
tr.footer td { color: var(--muted); font-style: italic; }
tfoot td { font-weight: 600; border-top: 2px solid var(--line); }
)";

}  // namespace

std::string HtmlRenderer::Escape(const std::string& s) {
  std::string out;
  // Each input character is looked at once, so the & of an entity added here is not escaped again.
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void HtmlRenderer::Begin(const ReportLayout& layout) {
  layout_ = layout;
  out_ << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
       << Escape(layout_.title) << "</title>\n<style>" << kStyle
       << "</style>\n</head>\n<body>\n<h1>" << Escape(layout_.title) << "</h1>\n";
  if (!runDate_.empty()) out_ << "<p class=\"meta\">Run " << Escape(runDate_) << "</p>\n";
  out_ << "<table>\n<thead><tr>";
  for (const Column& c : layout_.columns)
    out_ << "<th" << (IsNumeric(c.kind) ? " class=\"n\"" : "") << ">" << Escape(c.name) << "</th>";
  out_ << "</tr></thead>\n<tbody>\n";
}

void HtmlRenderer::GroupHeader(size_t level, const formula::Value& key) {
  const GroupLevel& g = layout_.groups[level];
  // A key that has a column is formatted like that column; a negative column, for a key that no
  // column shows, falls back to text.
  ColumnKind kind =
      g.column >= 0 ? layout_.columns[static_cast<size_t>(g.column)].kind : ColumnKind::kText;
  std::string text = CellText(key, kind, dateFormat_);
  // Shortening to level + 1 forgets deeper groups. The text is kept unescaped, because TotalsRow
  // escapes the whole cell later.
  keys_.resize(level + 1);
  keys_[level] = text.empty() ? "(none)" : text;
  out_ << "<tr class=\"group group" << level << "\"><th colspan=\"" << layout_.columns.size()
       << "\">" << Escape(g.name) << ": " << Escape(keys_[level]) << "</th></tr>\n";
}

void HtmlRenderer::Row(const Cells& cells) {
  out_ << "<tr>";
  for (size_t i = 0; i < cells.size(); ++i) {
    ColumnKind kind = layout_.columns[i].kind;
    std::string text = CellText(cells[i], kind, dateFormat_);
    // A numeric kind wins; otherwise a line break selects memo, whose pre-wrap style keeps the
    // break visible.
    const char* cls = IsNumeric(kind)                        ? " class=\"n\""
                      : text.find('\n') != std::string::npos ? " class=\"memo\""
                                                             : "";
    out_ << "<td" << cls << ">" << Escape(text) << "</td>";
  }
  out_ << "</tr>\n";
}

void HtmlRenderer::TotalsRow(const char* cssClass, const std::string& label, size_t,
                             const Totals& totals) {
  out_ << "<tr class=\"" << cssClass << "\">";
  for (size_t i = 0; i < layout_.columns.size(); ++i) {
    std::string cell;
    bool number = false;
    if (i == 0)
      cell = label + ": " + std::to_string(totals.count) + (totals.count == 1 ? " row" : " rows");
    // Looks for the totals that belong to column i. The first column already holds the count, so a
    // sum there is appended, as in "Total: 3 rows; sum 12", and that cell is not right-aligned
    // like the other sums.
    for (const ColumnTotals& t : totals.columns) {
      if (static_cast<size_t>(t.column) != i) continue;
      std::string sum = "sum " + NumberText(t.sum);
      if (t.values)
        sum += " · avg " + NumberText(t.average()) + " · min " + NumberText(t.minimum) + " · max " +
               NumberText(t.maximum);
      cell = i == 0 ? cell + "; " + sum : sum;
      number = i != 0;
    }
    out_ << "<td" << (number ? " class=\"n\"" : "") << ">" << Escape(cell) << "</td>";
  }
  out_ << "</tr>\n";
}

void HtmlRenderer::GroupFooter(size_t level, const formula::Value&, const Totals& totals) {
  // Uses the text the header stored, so a group headed (none) is also labelled (none) in its
  // footer.
  TotalsRow("footer", level < keys_.size() ? keys_[level] : std::string(), level, totals);
}

void HtmlRenderer::End(const Totals& grand, bool interrupted) {
  out_ << "</tbody>\n<tfoot>\n";
  TotalsRow("total", "Total", 0, grand);
  out_ << "</tfoot>\n</table>\n";
  if (interrupted) out_ << "<p class=\"meta\">Interrupted: not every row was read.</p>\n";
  out_ << "</body>\n</html>\n";
  out_.flush();
}

}  // namespace qv::render
