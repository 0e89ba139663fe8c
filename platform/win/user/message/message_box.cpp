// Message boxes, list prompts, beeps and help calls: each takes its answer from the script, else
// from the backend, and is recorded in the transcript.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "backend/ui_backend.h"
#include "message/help_file.h"
#include "message/message_box_style.h"
#include "qv/ui_script.h"
#include "script/quoted_text.h"
#include "script/ui_transcript.h"
#include "win/kernel.h"
#include "win/user.h"
#include "window/guarded.h"

namespace qv::user {

namespace {

using ui::EventField;

// The longest result, "0x" and eight digits with the closing null, takes 11 of the 16 bytes.
std::string Hex(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", value);
  return buffer;
}

std::string BeepName(UINT type) {
  switch (type) {
    case MB_SIMPLEBEEP:
      return "SIMPLE";
    case MB_OK:
      return "OK";
    default:
      // Only a value with its low four bits clear and within the icon mask can be an icon: 0x10
      // becomes "HAND", while 0x41 is written as hexadecimal. A value such as 0x50 passes the test
      // too, and IconName then falls back to hexadecimal itself.
      return type <= MB_ICONMASK && (type & 0x0F) == 0 ? IconName(type) : Hex(type);
  }
}

std::string HelpCommandName(UINT command) {
  switch (command) {
    case HELP_CONTEXT:
      return "CONTEXT";
    case HELP_QUIT:
      return "QUIT";
    case HELP_CONTENTS:
      return "CONTENTS";
    case HELP_HELPONHELP:
      return "HELPONHELP";
    case HELP_SETCONTENTS:
      return "SETCONTENTS";
    case HELP_CONTEXTPOPUP:
      return "CONTEXTPOPUP";
    case HELP_FORCEFILE:
      return "FORCEFILE";
    case HELP_KEY:
      return "KEY";
    case HELP_FINDER:
      return "FINDER";
    default:
      return Hex(command);
  }
}

// Shows a topic of a help file: headless, the topic shown is a transcript line of its own.  A help
// file that cannot be read or lacks the topic is reported on standard error, as the help program
// would show it; the help call itself has been made all the same.
void ShowHelpTopic(const std::string& path, std::uint32_t context) {
  std::ifstream in(path, std::ios::binary);
  // Holds the reason for the closing message. It starts as the failure to open, and is replaced by
  // the parser's message for a malformed file or by the missing topic below.
  std::string error = "cannot be read";
  if (in) {
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (const auto file = ParseHelpFile(text, &error)) {
      // The topic points into the parsed file, so it can be used only within this block.
      if (const HelpTopic* topic = file->Find(context)) {
        RecordLine(FormatEvent("helptopic", {{"file", path},
                                             {"context", std::to_string(context), false},
                                             {"title", topic->title}}));
        Backend().ShowHelpTopic(path, topic->title, topic->text);
        return;
      }
      error = "has no topic " + std::to_string(context);
    }
  }
  std::fprintf(stderr, "qv: help file %s %s\n", path.c_str(), error.c_str());
}

std::string OptionList(const std::vector<std::string>& options) {
  std::string list = "[";
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i > 0) list += ',';
    list += Quote(options[i]);
  }
  return list + "]";
}

// The option a list rule names: by index (a word) or by its text (quoted), or "cancel".
std::optional<std::optional<std::size_t>> ListChoice(const ui::ScriptedAnswer& answer,
                                                     const std::vector<std::string>& options) {
  if (!answer.quoted) {
    // Two levels of optional keep two outcomes apart: an empty inner value is the valid answer
    // "cancel", while an empty outer one means that the rule names nothing in this list.
    if (answer.value == "cancel") return std::optional<std::size_t>();
    std::size_t index = 0;
    const auto& text = answer.value;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    // The whole word must be a number below the count of options: with two options "1" is taken,
    // while "2" and "1x" are refused.
    if (error != std::errc() || end != text.data() + text.size() || index >= options.size()) {
      return std::nullopt;
    }
    return std::optional<std::size_t>(index);
  }
  // Quoted text is only compared with the options, so a quoted "cancel" or "0" picks an option of
  // that very text. Of two equal options the first is chosen.
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i] == answer.value) return std::optional<std::size_t>(i);
  }
  return std::nullopt;
}

}  // namespace

}  // namespace qv::user

using namespace qv::user;

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) noexcept {
  return Guarded(0, [&] {
    const auto style = StyleOfType(type);
    // An unknown button set fails before the script or the backend is asked, so it uses up no
    // scripted answer and leaves no transcript line.
    if (!style) {
      SetLastError(ERROR_INVALID_MSGBOX_STYLE);
      return 0;
    }
    MessageBoxPrompt prompt;
    // The replacement for a null caption is also what script rules are matched against and what
    // the transcript shows.
    prompt.caption = caption != nullptr ? caption : "Error";
    prompt.text = text != nullptr ? text : "";
    prompt.buttons = style->buttons;
    prompt.default_answer = style->default_answer;
    prompt.icon = style->icon;

    // Accepts a scripted answer only if this box has the button: "IDYES" is refused for a box with
    // OK and Cancel. A number is accepted as well, if it is the id of one of the buttons.
    const auto offered = [&](const qv::ui::ScriptedAnswer& answer) {
      const auto id = ParseAnswer(answer.value);
      return id &&
             std::find(prompt.buttons.begin(), prompt.buttons.end(), *id) != prompt.buttons.end();
    };
    // The value is parsed a second time below without a check. That relies on the predicate, which
    // accepts a value only when ParseAnswer gives an id for it.
    const auto scripted =
        qv::ui::TakeScriptedAnswer("messagebox", prompt.caption, prompt.text, offered);
    const Reply<int> reply = scripted
                                 ? Reply<int>{*ParseAnswer(scripted->value), AnswerSource::kScript}
                                 : Backend().AskMessageBox(prompt);
    RecordLine(FormatEvent("messagebox", {{"caption", prompt.caption},
                                          {"text", prompt.text},
                                          {"buttons", ButtonSetName(type), false},
                                          {"icon", IconName(prompt.icon), false},
                                          {"default", AnswerName(prompt.default_answer), false},
                                          {"answer", AnswerName(reply.answer), false},
                                          {"by", std::string(SourceName(reply.source)), false}}));
    return reply.answer;
  });
}

BOOL WINAPI MessageBeep(UINT type) noexcept {
  return Guarded(FALSE, [&] {
    Backend().Beep(type);
    RecordLine(FormatEvent("beep", {{"type", BeepName(type), false}}));
    return TRUE;
  });
}

BOOL WINAPI WinHelpA(HWND, LPCSTR help_file, UINT command, ULONG_PTR data) noexcept {
  return Guarded(FALSE, [&] {
    // Only HELP_QUIT may come without a file; it is then recorded with an empty file name.
    if (help_file == nullptr && command != HELP_QUIT) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // For HELP_KEY the data is a pointer to the keyword, so it is recorded as text. Zero would be
    // a null pointer and is written as the number 0, like the data of the other commands.
    const bool data_is_text = command == HELP_KEY && data != 0;
    RecordLine(
        FormatEvent("help", {{"file", help_file != nullptr ? help_file : ""},
                             {"command", HelpCommandName(command), false},
                             data_is_text ? EventField{"data", reinterpret_cast<const char*>(data)}
                                          : EventField{"data", std::to_string(data), false}}));
    // The file name cannot be null here, because the check above lets null through for HELP_QUIT
    // alone. Other commands, HELP_CONTEXTPOPUP among them, are recorded but show no topic.
    if (command == HELP_CONTEXT) ShowHelpTopic(help_file, static_cast<std::uint32_t>(data));
    return TRUE;
  });
}

namespace qv::ui {

// Returns the index of the chosen option, or std::nullopt for cancel. Script, backend and the
// empty list all end in the one transcript line below.
std::optional<std::size_t> ChooseFromList(std::string_view caption, std::string_view prompt_text,
                                          const std::vector<std::string>& options,
                                          std::size_t default_index) {
  ListPrompt prompt;
  prompt.caption = caption;
  prompt.prompt = prompt_text;
  prompt.options = options;
  // An index past the end leaves the prompt without a default, which is recorded as "cancel": with
  // three options, 2 is the last valid default.
  if (default_index < options.size()) prompt.default_choice = default_index;

  // This reply stands when there are no options: neither script nor backend is asked, and the call
  // returns cancel.
  Reply<std::optional<std::size_t>> reply{std::nullopt, AnswerSource::kDefault};
  if (!options.empty()) {
    // The predicate stores the choice here while it tests the rule, so the answer need not be
    // parsed again. For "cancel" it stores an empty value and still accepts the rule.
    std::optional<std::size_t> chosen;
    const auto scripted = TakeScriptedAnswer("list", prompt.caption, prompt.prompt,
                                             [&](const ScriptedAnswer& answer) {
                                               const auto choice = ListChoice(answer, options);
                                               if (choice) chosen = *choice;
                                               return choice.has_value();
                                             });
    reply = scripted ? Reply<std::optional<std::size_t>>{chosen, AnswerSource::kScript}
                     : Backend().AskList(prompt);
  }
  RecordLine(FormatEvent(
      "list", {{"caption", prompt.caption},
               {"text", prompt.prompt},
               {"options", OptionList(options), false},
               {"default",
                prompt.default_choice ? std::to_string(*prompt.default_choice) : "cancel", false},
               {"answer", reply.answer ? std::to_string(*reply.answer) : "cancel", false},
               {"by", std::string(SourceName(reply.source)), false}}));
  return reply.answer;
}

}  // namespace qv::ui
