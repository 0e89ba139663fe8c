// Help files of our own format (docs/help-files.md): topics found by their context number.
//
//   # comments before the first topic
//   @topic 4100 Folder Reports
//   The text of the topic, any number of lines,
//   up to the next @topic line.
//
// The reader keeps every topic of a file; a malformed @topic line makes the file unreadable, so
// that a help file with a typing error is noticed rather than shown in part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::user {

struct HelpTopic {
  std::uint32_t context = 0;  // the number WinHelpA's HELP_CONTEXT names it by
  std::string title;
  std::string text;  // the lines after the @topic line, each ended by "\n"
};

struct HelpFile {
  std::vector<HelpTopic> topics;  // in file order

  // The first topic of that context number, or null.
  const HelpTopic* Find(std::uint32_t context) const;
};

// Reads a help file's text; std::nullopt with *error saying where and why when it is malformed
// (a topic without a number or title, a number that does not fit 32 bits, text before the first
// topic that is not a comment, two topics of one number).
std::optional<HelpFile> ParseHelpFile(std::string_view text, std::string* error);

// The text of a help file that holds `topics`, as ParseHelpFile reads them back, except that a
// line of a topic's text that would start a topic ("@topic" alone or before a blank) gets a
// leading space.
std::string FormatHelpFile(const std::vector<HelpTopic>& topics);

}  // namespace qv::user
