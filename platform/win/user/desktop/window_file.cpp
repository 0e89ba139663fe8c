/*
 * Writes a window's published state as six keyed text lines and reads such text back. Both
 * directions share the same keys, but the reader accepts them in any order and skips keys it
 * doesn't know. It collects values into one state and marks each kind of line in a bit mask, so a
 * result comes back only when all six kinds were read.
 */
#include "desktop/window_file.h"

#include <charconv>

#include "script/quoted_text.h"

namespace qv::user {

namespace {

// The number has to fill the whole text: "12x" stops at the x and fails, as do an empty text, a
// leading blank and a value too large for Number.
template <typename Number>
bool ReadNumber(std::string_view text, Number* number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::string FormatWindowFile(const PublishedState& state) {
  std::string text;
  text += "class " + Quote(state.class_name) + "\n";
  text += "title " + Quote(state.title) + "\n";
  text += std::string("visible ") + (state.visible ? "1" : "0") + "\n";
  text += std::string("iconic ") + (state.iconic ? "1" : "0") + "\n";
  text += "z " + std::to_string(state.z) + "\n";
  text += "thread " + std::to_string(state.thread) + "\n";
  return text;
}

std::optional<PublishedState> ParseWindowFile(std::string_view contents) {
  PublishedState state;
  unsigned seen = 0;  // one bit per line kind
  while (!contents.empty()) {
    const std::size_t end_of_line = contents.find('\n');
    // The last line needs its newline too. Otherwise "thread 42", cut from "thread 4242", would
    // pass as a whole number.
    if (end_of_line == std::string_view::npos) return std::nullopt;  // cut short
    const std::string_view line = contents.substr(0, end_of_line);
    contents.remove_prefix(end_of_line + 1);
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, blank);
    const std::string_view value = line.substr(blank + 1);
    if (key == "class" || key == "title") {
      std::size_t end = 0;
      auto text = Unquote(value, 0, &end);
      // The closing quote must be the last character of the line, so anything after it rejects the
      // file.
      if (!text || end != value.size()) return std::nullopt;
      (key == "class" ? state.class_name : state.title) = std::move(*text);
      seen |= key == "class" ? 1u : 2u;
    } else if (key == "visible" || key == "iconic") {
      if (value != "0" && value != "1") return std::nullopt;
      (key == "visible" ? state.visible : state.iconic) = value == "1";
      seen |= key == "visible" ? 4u : 8u;
    } else if (key == "z") {
      if (!ReadNumber(value, &state.z)) return std::nullopt;
      seen |= 16u;
    } else if (key == "thread") {
      if (!ReadNumber(value, &state.thread)) return std::nullopt;
      seen |= 32u;
    }
    // Unknown keys are left for later versions of the layer.
  }
  // 63 is 1+2+4+8+16+32, all six bits. A repeated key sets the same bit again and its later value
  // wins.
  if (seen != 63u) return std::nullopt;
  return state;
}

}  // namespace qv::user
