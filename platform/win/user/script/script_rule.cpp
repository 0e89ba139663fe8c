/*
 * Parses one line of a UI script into a rule and picks the rule that answers a prompt. A line is
 * read as a kind followed by settings in free order, and anything malformed gives an error text
 * instead of a rule. TakeAnswer walks the rules in order, asks Matches about each, lets the
 * caller's accept judge the answer, and counts down the rule it uses. A rule that is used up stays
 * in the list but no longer matches.
 */
#include "script/script_rule.h"

#include <charconv>

#include "script/quoted_text.h"

namespace qv::user {

namespace {

// The carriage return is a blank, so lines from a file with CR LF line ends parse the same.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// An empty value with "~" holds for every text, while with "=" it holds only for an empty one.
bool TextHolds(const RuleCondition& condition, std::string_view text) {
  return condition.kind == ui::MatchKind::kExact
             ? text == condition.value
             : text.find(condition.value) != std::string_view::npos;
}

// Reads a value at line[pos]: a quoted text or a word up to the next blank.
std::optional<ui::ScriptedAnswer> ReadValue(std::string_view line, std::size_t* pos) {
  if (*pos < line.size() && line[*pos] == '"') {
    std::size_t end = 0;
    auto text = Unquote(line, *pos, &end);
    if (!text) return std::nullopt;
    *pos = end;
    // The flag keeps "Sales" apart from a bare Sales, so that whoever takes the answer can treat
    // the two differently.
    return ui::ScriptedAnswer{std::move(*text), true};
  }
  const std::size_t start = *pos;
  while (*pos < line.size() && !IsBlank(line[*pos])) ++*pos;
  // A bare "answer=" is refused; an empty value has to be written as "".
  if (*pos == start) return std::nullopt;
  return ui::ScriptedAnswer{std::string(line.substr(start, *pos - start)), false};
}

ParsedLine Error(std::string text) {
  ParsedLine parsed;
  parsed.result = LineParse::kError;
  parsed.error = std::move(text);
  return parsed;
}

}  // namespace

bool ScriptRule::Matches(std::string_view prompt_kind, std::string_view caption,
                         std::string_view text) const {
  // A count of zero means used up. The count for no limit is not zero, so such a rule passes.
  if (prompt_kind != kind || remaining == 0) return false;
  for (const auto& condition : conditions) {
    bool holds = false;
    switch (condition.field) {
      case ui::MatchField::kCaption:
        holds = TextHolds(condition, caption);
        break;
      case ui::MatchField::kText:
        holds = TextHolds(condition, text);
        break;
      case ui::MatchField::kCaptionOrText:
        holds = TextHolds(condition, caption) || TextHolds(condition, text);
        break;
    }
    // The conditions are joined by "and", so the first that fails settles it. A rule without
    // conditions falls through to true.
    if (!holds) return false;
  }
  return true;
}

ParsedLine ParseScriptLine(std::string_view line) {
  std::size_t pos = 0;
  auto skip_blanks = [&] {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
  };
  skip_blanks();
  if (pos == line.size() || line[pos] == '#') return ParsedLine{};

  ParsedLine parsed;
  parsed.result = LineParse::kRule;
  ScriptRule& rule = parsed.rule;
  const std::size_t kind_start = pos;
  while (pos < line.size() && !IsBlank(line[pos])) ++pos;
  rule.kind = std::string(line.substr(kind_start, pos - kind_start));
  for (char c : rule.kind) {
    // One of these characters in the first word means that the kind was left out, as in
    // caption="Save" answer=IDNO.
    if (c == '=' || c == '~' || c == '"') return Error("a rule starts with the kind of prompt");
  }

  bool have_answer = false;
  bool have_count = false;
  for (skip_blanks(); pos < line.size(); skip_blanks()) {
    const std::size_t name_start = pos;
    while (pos < line.size() && !IsBlank(line[pos]) && line[pos] != '=' && line[pos] != '~') ++pos;
    const std::string_view name = line.substr(name_start, pos - name_start);
    // No operator follows the word. The only setting written that way is repeat; caption:"Save"
    // ends up here too and is reported as an unknown word.
    if (pos == line.size() || IsBlank(line[pos])) {
      if (name != "repeat") return Error("unknown word '" + std::string(name) + "'");
      if (have_count) return Error("more than one of times= and repeat");
      rule.remaining = ui::kRepeat;
      have_count = true;
      continue;
    }
    const char op = line[pos++];
    auto value = ReadValue(line, &pos);
    if (!value) return Error("a bad value after '" + std::string(name) + op + "'");
    // Refuses text stuck to a closing quote, such as caption="Save"answer=IDNO, which would
    // otherwise read as two settings.
    if (pos < line.size() && !IsBlank(line[pos])) return Error("no blank after a value");

    // Each condition is added to the list, so a setting may be given more than once, for instance
    // two text~ conditions that must both hold. Answer and count may be given only once.
    if (name == "caption" || name == "text" || name == "match") {
      RuleCondition condition;
      condition.field = name == "caption" ? ui::MatchField::kCaption
                        : name == "text"  ? ui::MatchField::kText
                                          : ui::MatchField::kCaptionOrText;
      condition.kind = op == '=' ? ui::MatchKind::kExact : ui::MatchKind::kSubstring;
      condition.value = std::move(value->value);
      rule.conditions.push_back(std::move(condition));
    } else if (name == "answer" && op == '=') {
      if (have_answer) return Error("more than one answer");
      rule.answer = std::move(*value);
      have_answer = true;
    } else if (name == "times" && op == '=') {
      if (have_count) return Error("more than one of times= and repeat");
      const std::string& digits = value->value;
      int count = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), count);
      // Refuses times="2" for its quotes, 2x for what follows the number, a number too large for
      // an int, and zero or less.
      if (value->quoted || error != std::errc() || end != digits.data() + digits.size() ||
          count < 1) {
        return Error("times= takes a positive number");
      }
      rule.remaining = count;
      have_count = true;
    } else {
      return Error("unknown setting '" + std::string(name) + op + "'");
    }
  }
  if (!have_answer) return Error("a rule needs answer=");
  return parsed;
}

std::optional<ui::ScriptedAnswer> TakeAnswer(
    std::vector<ScriptRule>& rules, std::string_view kind, std::string_view caption,
    std::string_view text, const std::function<bool(const ui::ScriptedAnswer&)>& accept) {
  for (auto& rule : rules) {
    // accept is asked only about rules that match. A rule it refuses keeps its count and the
    // search goes on, so a later rule can still answer.
    if (!rule.Matches(kind, caption, text) || !accept(rule.answer)) continue;
    // Only a positive count goes down: times=2 runs 2, 1, 0 and is then passed over, while a
    // repeating rule is left as it is.
    if (rule.remaining > 0) --rule.remaining;
    return rule.answer;
  }
  return std::nullopt;
}

}  // namespace qv::user
