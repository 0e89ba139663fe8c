// The report as one JSON document.
//
// {"title": ..., "columns": [{"name", "type"}], "rows": [...], "count": n, "totals": {...}} for a
// report without groups; with groups "rows" gives way to "groups": [{"key", "count", "totals",
// "groups" or "rows"}].  A row is an object keyed by column name; dates are "1996-02-29",
// date-times "1996-02-29T13:05:09" (local time), nulls null.  Written as the events come, so that
// memory stays flat.  Created by MakeRenderer.
#pragma once

#include <ostream>
#include <string>

#include "renderer.h"

namespace qv::render {

class JsonRenderer : public Renderer {
 public:
  explicit JsonRenderer(std::ostream& out) : out_(out) {}
  void Begin(const ReportLayout& layout) override;
  void GroupHeader(size_t level, const formula::Value& key) override;
  void Row(const Cells& cells) override;
  void GroupFooter(size_t level, const formula::Value& key, const Totals& totals) override;
  void End(const Totals& grand, bool interrupted) override;

 private:
  std::string ValueJson(const formula::Value& v, ColumnKind kind) const;
  std::string TotalsJson(const Totals& totals) const;
  // Starts an element of the innermost open list: a comma unless it is the first.
  void NextElement();

  std::ostream& out_;
  ReportLayout layout_;
  std::vector<bool> firstInList_;  // one per open list (rows or groups), innermost last
};

}  // namespace qv::render
