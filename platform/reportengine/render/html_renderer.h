// The report as one self-contained HTML page: its own style sheet, no scripts, no outside files.
//
// One table; group headers are rows across all columns, group footers rows with the count and
// the totals under their columns, the grand total the table's foot.  Every text is escaped.
// Created by MakeRenderer.
#pragma once

#include <ostream>
#include <string>

#include "renderer.h"

namespace qv::render {

class HtmlRenderer : public Renderer {
 public:
  // `runDate`, when given, is shown under the title; `dateFormat` as in RenderOptions.
  HtmlRenderer(std::ostream& out, std::string runDate, std::string dateFormat)
      : out_(out), runDate_(std::move(runDate)), dateFormat_(std::move(dateFormat)) {}
  void Begin(const ReportLayout& layout) override;
  void GroupHeader(size_t level, const formula::Value& key) override;
  void Row(const Cells& cells) override;
  void GroupFooter(size_t level, const formula::Value& key, const Totals& totals) override;
  void End(const Totals& grand, bool interrupted) override;

  static std::string Escape(const std::string& s);

 private:
  void TotalsRow(const char* cssClass, const std::string& label, size_t level,
                 const Totals& totals);

  std::ostream& out_;
  std::string runDate_;
  std::string dateFormat_;
  ReportLayout layout_;
  std::vector<std::string> keys_;  // the text of each open group's key
};

}  // namespace qv::render
