// The UI script reader on any bytes, split into lines as the script file is read.
//
// Every rule a line gives, written back as a rule line (values quoted, counts spelled out),
// reads back as the same rule; a refused line says why.  Quoting any line and reading the quote
// back gives the line again.  A violation aborts, which the fuzzer reports.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "script/quoted_text.h"
#include "script/script_rule.h"

namespace {

using qv::user::LineParse;
using qv::user::ScriptRule;

void Check(bool holds) {
  if (!holds) abort();
}

std::string WriteRule(const ScriptRule& rule) {
  std::string line = rule.kind;
  for (const auto& condition : rule.conditions) {
    line += condition.field == qv::ui::MatchField::kCaption ? " caption"
            : condition.field == qv::ui::MatchField::kText  ? " text"
                                                            : " match";
    line += condition.kind == qv::ui::MatchKind::kExact ? '=' : '~';
    line += qv::user::Quote(condition.value);
  }
  line += " answer=";
  line += rule.answer.quoted ? qv::user::Quote(rule.answer.value) : rule.answer.value;
  if (rule.remaining == qv::ui::kRepeat) {
    line += " repeat";
  } else if (rule.remaining != 1) {
    line += " times=" + std::to_string(rule.remaining);
  }
  return line;
}

bool SameRule(const ScriptRule& a, const ScriptRule& b) {
  if (a.kind != b.kind || a.remaining != b.remaining || a.answer.value != b.answer.value ||
      a.answer.quoted != b.answer.quoted || a.conditions.size() != b.conditions.size()) {
    return false;
  }
  for (size_t i = 0; i < a.conditions.size(); ++i) {
    const auto& x = a.conditions[i];
    const auto& y = b.conditions[i];
    if (x.field != y.field || x.kind != y.kind || x.value != y.value) return false;
  }
  return true;
}

void CheckLine(std::string_view line) {
  const std::string quoted = qv::user::Quote(line);
  size_t end = 0;
  const auto unquoted = qv::user::Unquote(quoted, 0, &end);
  Check(unquoted && *unquoted == line && end == quoted.size());

  const qv::user::ParsedLine parsed = qv::user::ParseScriptLine(line);
  switch (parsed.result) {
    case LineParse::kEmpty:
      return;
    case LineParse::kError:
      Check(!parsed.error.empty());
      return;
    case LineParse::kRule: {
      const ScriptRule& rule = parsed.rule;
      Check(!rule.kind.empty() && (rule.remaining >= 1 || rule.remaining == qv::ui::kRepeat));
      const qv::user::ParsedLine again = qv::user::ParseScriptLine(WriteRule(rule));
      Check(again.result == LineParse::kRule && SameRule(again.rule, rule));
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    CheckLine(text.substr(0, newline));
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
  }
  return 0;
}
