/*
 * Turns the report's events into JSON text written straight to the stream. Begin opens the outer
 * object and its list, a group header opens a nested object with a list of its own, and a footer
 * or End closes the list and adds count and totals. The stack firstInList_ mirrors the open lists,
 * so headers and footers must come in matching pairs between Begin and End.
 */
#include "json_renderer.h"

#include <nlohmann/json.hpp>

namespace qv::render {

namespace {

const char* KindName(ColumnKind k) {
  switch (k) {
    case ColumnKind::kText:
      return "text";
    case ColumnKind::kNumber:
      return "number";
    case ColumnKind::kCurrency:
      return "currency";
    case ColumnKind::kBoolean:
      return "boolean";
    case ColumnKind::kDate:
      return "date";
    case ColumnKind::kDateTime:
      return "datetime";
  }
  return "text";
}

std::string Quote(const std::string& s) {
  // Texts from mail may hold bytes that are not UTF-8; they are replaced rather than refused.
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// The value's own type picks the JSON form; the column's kind only shapes numbers and dates. A
// text in a number column is thus still written as a quoted string.
std::string JsonRenderer::ValueJson(const formula::Value& v, ColumnKind kind) const {
  using formula::ValueType;
  switch (v.type()) {
    case ValueType::kNull:
      return "null";
    case ValueType::kBoolean:
      return v.boolean() ? "true" : "false";
    case ValueType::kNumber: {
      std::string text = ExactNumberText(v.number(), kind);
      // An empty text becomes null, because nothing after the colon would break the document.
      return text.empty() ? "null" : text;
    }
    case ValueType::kText:
      return Quote(v.text());
    case ValueType::kDateTime: {
      std::string text = IsoText(v.time(), kind == ColumnKind::kDate);
      return text.empty() ? "null" : "\"" + text + "\"";
    }
  }
  return "null";
}

std::string JsonRenderer::TotalsJson(const Totals& totals) const {
  std::string s = "{";
  for (size_t i = 0; i < totals.columns.size(); ++i) {
    const ColumnTotals& t = totals.columns[i];
    const Column& column = layout_.columns[static_cast<size_t>(t.column)];
    auto number = [&](double n) {
      std::string text = ExactNumberText(n, column.kind);
      return text.empty() ? std::string("null") : text;
    };
    if (i) s += ",";
    s += Quote(column.name) + ":{\"sum\":" + number(t.sum);
    // With no values there is no average or extreme to give, so the object holds only its sum.
    if (t.values)
      s += ",\"average\":" + number(t.average()) + ",\"minimum\":" + number(t.minimum) +
           ",\"maximum\":" + number(t.maximum);
    s += "}";
  }
  return s + "}";
}

void JsonRenderer::NextElement() {
  // The first element of a list gets just a line break, later ones a comma before it: three rows
  // give two commas.
  if (!firstInList_.back()) out_ << ",";
  firstInList_.back() = false;
  out_ << "\n";
}

void JsonRenderer::Begin(const ReportLayout& layout) {
  layout_ = layout;
  out_ << "{\"title\":" << Quote(layout_.title) << ",\"columns\":[";
  for (size_t i = 0; i < layout_.columns.size(); ++i)
    out_ << (i ? "," : "") << "{\"name\":" << Quote(layout_.columns[i].name) << ",\"type\":\""
         << KindName(layout_.columns[i].kind) << "\"}";
  out_ << "],\"" << (layout_.groups.empty() ? "rows" : "groups") << "\":[";
  firstInList_.assign(1, true);
}

void JsonRenderer::GroupHeader(size_t level, const formula::Value& key) {
  NextElement();
  const GroupLevel& g = layout_.groups[level];
  ColumnKind kind =
      g.column >= 0 ? layout_.columns[static_cast<size_t>(g.column)].kind : ColumnKind::kText;
  // With two group levels, level 0 opens "groups" and level 1 opens "rows".
  out_ << "{\"field\":" << Quote(g.name) << ",\"key\":" << ValueJson(key, kind) << ",\""
       << (level + 1 < layout_.groups.size() ? "groups" : "rows") << "\":[";
  // Pushed only after NextElement has used the enclosing list's flag for this group's own comma.
  firstInList_.push_back(true);
}

void JsonRenderer::Row(const Cells& cells) {
  NextElement();
  out_ << "{";
  for (size_t i = 0; i < cells.size(); ++i)
    out_ << (i ? "," : "") << Quote(layout_.columns[i].name) << ":"
         << ValueJson(cells[i], layout_.columns[i].kind);
  out_ << "}";
}

void JsonRenderer::GroupFooter(size_t, const formula::Value&, const Totals& totals) {
  // Back to the enclosing list, whose flag decides the comma before the next group.
  firstInList_.pop_back();
  out_ << "],\"count\":" << totals.count << ",\"totals\":" << TotalsJson(totals) << "}";
}

void JsonRenderer::End(const Totals& grand, bool interrupted) {
  out_ << "],\"count\":" << grand.count << ",\"totals\":" << TotalsJson(grand)
       << ",\"complete\":" << (interrupted ? "false" : "true") << "}\n";
  out_.flush();
}

}  // namespace qv::render
