// The answers of the headless user interface: rules queued through the C++ API, then the rules
// of the QV_UI_SCRIPT file, read when first needed and again whenever the variable names
// another file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "qv/ui_script.h"
#include "script/script_rule.h"

namespace qv::user {

namespace {

struct ScriptState {
  std::mutex mutex;
  std::vector<ScriptRule> queued;      // from the C++ API, first in line
  std::vector<ScriptRule> file_rules;  // from QV_UI_SCRIPT
  std::string file_path;               // the file file_rules came from; empty for none
};

ScriptState& State() {
  static auto* state = new ScriptState;  // lives to the very end, like the windows that ask
  return *state;
}

// Reads the rules of a script file; malformed lines are reported on standard error and left out,
// so that one typing error does not silence the rest of the script.
std::vector<ScriptRule> ReadScriptFile(const std::string& path) {
  std::vector<ScriptRule> rules;
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "qv: cannot read the UI script %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return rules;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    ParsedLine parsed = ParseScriptLine(line);
    switch (parsed.result) {
      case LineParse::kRule:
        rules.push_back(std::move(parsed.rule));
        break;
      case LineParse::kEmpty:
        break;
      case LineParse::kError:
        std::fprintf(stderr, "qv: %s:%d: %s; line ignored\n", path.c_str(), number,
                     parsed.error.c_str());
        break;
    }
  }
  return rules;
}

void Queue(std::string kind, const ui::Match& match, std::string answer, int times) {
  if (times == 0 || times < ui::kRepeat) return;
  ScriptRule rule;
  rule.kind = std::move(kind);
  rule.conditions.push_back(RuleCondition{match.field, match.kind, match.value});
  rule.answer = ui::ScriptedAnswer{std::move(answer), false};
  rule.remaining = times;
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.queued.push_back(std::move(rule));
}

}  // namespace

}  // namespace qv::user

namespace qv::ui {

void AnswerMessageBox(const Match& match, int answer, int times) {
  user::Queue("messagebox", match, std::to_string(answer), times);
}

void AnswerList(const Match& match, std::optional<std::size_t> choice, int times) {
  user::Queue("list", match, choice ? std::to_string(*choice) : std::string("cancel"), times);
}

void AnswerDialog(const Match& match, std::string_view actions, int times) {
  user::Queue("dialog", match, std::string(actions), times);
}

void ClearAnswers() {
  auto& state = user::State();
  std::lock_guard lock(state.mutex);
  state.queued.clear();
}

std::optional<ScriptedAnswer> TakeScriptedAnswer(
    std::string_view kind, std::string_view caption, std::string_view text,
    const std::function<bool(const ScriptedAnswer& answer)>& accept) {
  auto& state = user::State();
  std::lock_guard lock(state.mutex);
  if (auto answer = user::TakeAnswer(state.queued, kind, caption, text, accept)) return answer;

  const char* path = std::getenv("QV_UI_SCRIPT");
  const std::string wanted = path != nullptr ? path : "";
  if (wanted != state.file_path) {
    state.file_rules =
        wanted.empty() ? std::vector<user::ScriptRule>{} : user::ReadScriptFile(wanted);
    state.file_path = wanted;
  }
  return user::TakeAnswer(state.file_rules, kind, caption, text, accept);
}

}  // namespace qv::ui
