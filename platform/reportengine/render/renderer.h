// The output forms of a report: text table, CSV, JSON, HTML and PDF.
//
// A renderer receives the report as a stream of events (Begin, then rows between group headers
// and footers, then End) and writes to the stream it was given, which must outlive it.  The
// runner creates it with MakeRenderer and frees it.  Nothing is kept per row beyond what the form
// needs (the text table holds its first rows to measure its columns), so memory stays flat in
// the row count.  End is called also after an interruption, so that what was written stays a
// whole document.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "report_layout.h"

namespace qv::render {

enum class Format { kText, kCsv, kJson, kHtml, kPdf };

// "text", "csv", "json", "html", "pdf" and back.
std::optional<Format> FormatFromName(std::string_view name);
// The format an output file's extension asks for (".csv", ".json", ".html"/".htm", ".pdf",
// ".txt").
std::optional<Format> FormatFromPath(std::string_view path);

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void Begin(const ReportLayout& layout) = 0;
  // A new group at `level` (0 outermost) starts with this key.
  virtual void GroupHeader(size_t level, const formula::Value& key) = 0;
  virtual void Row(const Cells& cells) = 0;
  virtual void GroupFooter(size_t level, const formula::Value& key, const Totals& totals) = 0;
  // `interrupted`: the run was stopped before all rows were read.
  virtual void End(const Totals& grand, bool interrupted) = 0;
};

// The paper a PDF is laid out for.
enum class Paper { kA4, kLetter };

struct RenderOptions {
  bool color = false;  // the text table may use terminal colours (never when NO_COLOR is set)
  Paper paper = Paper::kA4;
  // How the text, HTML and PDF forms show dates and date-times: empty for the system's form
  // (1996/02/29  13:05:09), "iso" for ISO 8601, else a strftime pattern such as "%d.%m.%Y %H:%M".
  std::string dateFormat;
  std::string runDate;  // when the report was run, as people read it (HTML and PDF show it)
};

std::unique_ptr<Renderer> MakeRenderer(Format format, std::ostream& out,
                                       const RenderOptions& options);

// The text of a cell as people read it, by the column's kind: dates as 1996/02/29, date-times as
// 1996/02/29  13:05:09 (or as `dateFormat` says, see RenderOptions), currency with its decimals
// (12.50, 0.1234), booleans TRUE/FALSE, null as empty.
std::string CellText(const formula::Value& value, ColumnKind kind,
                     const std::string& dateFormat = std::string());

// The text of a value in a data file (CSV, JSON), which a program reads back to the same value:
// whole numbers without decimals, other numbers in the shortest form that reads back exactly,
// currency as its exact decimal, dates as 2024-07-03, date-times in ISO 8601 with the local
// zone's offset (2024-07-03T13:49:40+02:00), booleans TRUE/FALSE, null as empty.
std::string DataText(const formula::Value& value, ColumnKind kind);

// ISO 8601 in local time: "2024-07-03T13:49:40+02:00", or the date alone, "2024-07-03".  Empty
// for an instant the calendar cannot show.
std::string IsoText(formula::DateTime t, bool dateOnly);

// A number for a data file, by its column's kind (see DataText).
std::string ExactNumberText(double n, ColumnKind kind);

// The label of a total: "sum", "average", "minimum", "maximum" and their values, as text.
std::string NumberText(double n);

}  // namespace qv::render
