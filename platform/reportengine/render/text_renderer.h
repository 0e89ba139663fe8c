// The report as a text table for a terminal or a text file.
//
// Column widths are measured on the first rows (held back until kMeasureRows have come or the
// report ends), in terminal columns (a wide character takes two, a combining mark none); longer
// cells are cut with "…".  Group headers and footers are lines of their own,
// indented by level.  Created by MakeRenderer.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "renderer.h"

namespace qv::render {

class TextRenderer : public Renderer {
 public:
  TextRenderer(std::ostream& out, bool color, std::string dateFormat)
      : out_(out), color_(color), dateFormat_(std::move(dateFormat)) {}
  void Begin(const ReportLayout& layout) override;
  void GroupHeader(size_t level, const formula::Value& key) override;
  void Row(const Cells& cells) override;
  void GroupFooter(size_t level, const formula::Value& key, const Totals& totals) override;
  void End(const Totals& grand, bool interrupted) override;

  static constexpr size_t kMeasureRows = 200;
  static constexpr size_t kMaxWidth = 48;

 private:
  // A line waiting for the widths: a row's cell texts, or a finished line of text.
  struct Pending {
    bool isRow;
    std::vector<std::string> cells;
    std::string line;
  };
  void Emit(Pending p);
  void FixWidths();
  void WriteRow(const std::vector<std::string>& cells);
  std::string TotalsText(const Totals& totals) const;
  std::string Bold(const std::string& s) const { return color_ ? "\x1b[1m" + s + "\x1b[0m" : s; }

  std::ostream& out_;
  bool color_;
  std::string dateFormat_;  // see RenderOptions
  ReportLayout layout_;
  std::vector<size_t> widths_;
  bool measured_ = false;
  size_t rowsHeld_ = 0;
  std::vector<Pending> pending_;
};

}  // namespace qv::render
