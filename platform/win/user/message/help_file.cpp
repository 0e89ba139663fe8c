/*
 * Reads the text of a help file into topics and writes topics back as text. The reader takes the
 * text line by line: a topic line adds an entry to the end of the list, and the lines after it are
 * appended to that last entry. The first malformed line ends the read, and the topics gathered so
 * far are dropped. Reader and writer share one test of what starts a topic, so the writer changes
 * just those lines that the reader would misread.
 */
#include "message/help_file.h"

#include <charconv>

namespace qv::user {

namespace {

constexpr std::string_view kTopic = "@topic";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether a line starts a topic: "@topic" alone or followed by a blank.
bool IsTopicLine(std::string_view line) {
  // The marker must be a whole word at the very start of the line, so "@topics" and an indented
  // "@topic" are plain text.
  return line.substr(0, kTopic.size()) == kTopic &&
         (line.size() == kTopic.size() || IsBlank(line[kTopic.size()]));
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (IsBlank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// "4100" or "0x1004".
std::optional<std::uint32_t> ParseNumber(std::string_view word) {
  int base = 10;
  // A bare "0x" stays decimal and fails, since the parse stops at the x.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    word.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  // from_chars stops at the first character that is no digit, so without the test of end "12a"
  // would pass as 12.
  if (ec != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return value;
}

}  // namespace

const HelpTopic* HelpFile::Find(std::uint32_t context) const {
  for (const HelpTopic& topic : topics) {
    if (topic.context == context) return &topic;
  }
  return nullptr;
}

std::optional<HelpFile> ParseHelpFile(std::string_view text, std::string* error) {
  HelpFile file;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto fail = [&](const std::string& why) {
      *error = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    if (IsTopicLine(line)) {
      std::string_view rest = Trim(line.substr(kTopic.size()));
      std::size_t blank = 0;
      while (blank < rest.size() && !IsBlank(rest[blank])) ++blank;
      const auto context = ParseNumber(rest.substr(0, blank));
      const std::string_view title = Trim(rest.substr(blank));
      if (!context)
        return fail("a topic needs its context number (decimal, or hexadecimal after 0x)");
      if (title.empty()) return fail("a topic needs a title after its number");
      // Numbers are compared by value, so 0x1 repeats 1.
      if (file.Find(*context) != nullptr) return fail("a second topic " + std::to_string(*context));
      file.topics.push_back({*context, std::string(title), {}});
      continue;
    }
    if (file.topics.empty()) {
      if (Trim(line).empty() || line.front() == '#') continue;
      return fail("text before the first @topic line");
    }
    // A last line without a newline gets one here too.
    file.topics.back().text.append(line).push_back('\n');
  }
  return file;
}

std::string FormatHelpFile(const std::vector<HelpTopic>& topics) {
  std::string out;
  for (const HelpTopic& topic : topics) {
    out += std::string(kTopic) + " " + std::to_string(topic.context) + " " + topic.title + "\n";
    std::string_view body = topic.text;
    while (!body.empty()) {
      const std::size_t end = body.find('\n');
      const std::string_view line = body.substr(0, end);
      if (IsTopicLine(line)) out += ' ';
      out.append(line).push_back('\n');
      body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    }
  }
  return out;
}

}  // namespace qv::user
