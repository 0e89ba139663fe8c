/*
 * Runs the dialog action parser over two tables of texts, one of lists it must accept and one of
 * lists it must refuse. An accepted list is written back as a single string by Describe, so that
 * kinds, controls, texts and times are compared together. A refused one must give exactly the
 * expected reason.
 */
#include "script/dialog_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qv::user::ActionName;
using qv::user::DialogAction;
using qv::user::ParseDialogActions;

// Each action written back as "name id|"text" ["typed"] [ms]", to compare whole lists at once.
std::string Describe(const std::vector<DialogAction>& actions) {
  std::string out;
  for (const DialogAction& action : actions) {
    if (!out.empty()) out += " | ";
    out += ActionName(action.kind);
    if (action.control_id) out += " " + std::to_string(*action.control_id);
    if (!action.control_text.empty()) out += " <" + action.control_text + ">";
    // An empty text is still shown for kType, as [], because typing nothing is a valid action.
    if (!action.text.empty() || action.kind == DialogAction::Kind::kType)
      out += " [" + action.text + "]";
    if (action.kind == DialogAction::Kind::kWait) out += " " + std::to_string(action.wait_ms);
  }
  return out;
}

TEST(DialogActions, ParsesEachActionAndItsControl) {
  struct Case {
    const char* text;
    const char* parsed;
  };
  // The awkward cases are a ";" inside quotes, which does not separate actions, escaped quotes
  // within a text, a negative id, and lists with nothing but blanks and separators, which parse to
  // no actions.
  const Case cases[] = {
      {"", ""},
      {"  ;  ", ""},
      {"ok", "ok"},
      {"click 1003; ok", "click 1003 | ok"},
      {"click \"Totals\";cancel", "click <Totals> | cancel"},
      {"check 1001 ; uncheck \"A;B\"", "check 1001 | uncheck <A;B>"},
      {"type 1004 \"Weekly \\\"sales\\\"\"", "type 1004 [Weekly \"sales\"]"},
      {"type \"Name:\" \"\"", "type <Name:> []"},
      {"wait", "wait 30000"},
      {"wait 250; ok", "wait 250 | ok"},
      {"click -1", "click -1"},
      {"select 1001 \"Weekly\"", "select 1001 [Weekly]"},
      {"expand 1000 \"Address Book\"", "expand 1000 [Address Book]"},
      {"heading 1002 \"Received\"", "heading 1002 [Received]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto actions = ParseDialogActions(c.text, &error);
    // Stops this test on a failure, since the line below dereferences the result.
    ASSERT_TRUE(actions.has_value()) << error;
    EXPECT_EQ(Describe(*actions), c.parsed);
  }
}

TEST(DialogActions, RefusesMalformedActionsWithAReason) {
  struct Case {
    const char* text;
    const char* error;
  };
  // An unquoted word, an unclosed quote and an empty text all give the same reason for click,
  // because reading a control reports only that it failed. "wait -5" is a valid number and is
  // refused for its sign, while "click 1 2" reads its one control and then fails for want of a
  // separator.
  const Case cases[] = {
      {"press 1", "unknown dialog action \"press\""},
      {"OK", "unknown dialog action \"OK\""},
      {"click", "click needs a control: its id or its text in quotes"},
      {"click Totals", "click needs a control: its id or its text in quotes"},
      {"click \"Totals", "click needs a control: its id or its text in quotes"},
      {"click \"\"", "click needs a control: its id or its text in quotes"},
      {"type 1004", "type needs the text in quotes"},
      {"type 1004 Weekly", "type needs the text in quotes"},
      {"select 1001", "select needs the text in quotes"},
      {"wait soon", "wait takes a number of milliseconds"},
      {"wait -5", "wait takes a number of milliseconds"},
      {"ok cancel", "actions are separated by \";\""},
      {"click 1 2", "actions are separated by \";\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(ParseDialogActions(c.text, &error).has_value());
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
