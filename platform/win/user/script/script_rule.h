// One rule of a UI script: which prompts it answers, with what, and how many times.
//
// A rule line reads  KIND CONDITION... answer=VALUE [times=N | repeat]  where each condition is
// caption, text or match (caption or text) followed by "=" (the text equals the value) or "~"
// (the text contains it), and values are quoted texts or single words.  docs/ui-scripts.md
// describes the format for users.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/ui_script.h"

namespace qv::user {

struct RuleCondition {
  ui::MatchField field = ui::MatchField::kCaptionOrText;
  ui::MatchKind kind = ui::MatchKind::kSubstring;
  std::string value;
};

struct ScriptRule {
  std::string kind;                       // the kind of prompt: "messagebox", "list", ...
  std::vector<RuleCondition> conditions;  // all must hold; none matches every prompt of the kind
  ui::ScriptedAnswer answer;
  int remaining = 1;  // prompts still to answer; ui::kRepeat for no limit

  bool Matches(std::string_view prompt_kind, std::string_view caption, std::string_view text) const;
};

enum class [[nodiscard]] LineParse{
    kRule,   // the line holds a rule
    kEmpty,  // blank or a comment
    kError,  // malformed; the error text says why
};

struct ParsedLine {
  LineParse result = LineParse::kEmpty;
  ScriptRule rule;
  std::string error;
};

ParsedLine ParseScriptLine(std::string_view line);

// Takes the first rule of `rules` that matches the prompt, has uses left and whose answer
// `accept` takes; uses it up once and answers its answer.
std::optional<ui::ScriptedAnswer> TakeAnswer(
    std::vector<ScriptRule>& rules, std::string_view kind, std::string_view caption,
    std::string_view text, const std::function<bool(const ui::ScriptedAnswer&)>& accept);

}  // namespace qv::user
