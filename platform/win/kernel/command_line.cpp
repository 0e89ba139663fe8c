// Command lines: splitting into arguments by the Windows rules, and joining back.
#include "command_line.h"

#include "win/kernel.h"

namespace qv::win {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string ProgramWord(std::string_view line, size_t* rest) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  std::string word;
  if (i < line.size() && line[i] == '"') {
    size_t close = line.find('"', i + 1);
    size_t end = close == std::string_view::npos ? line.size() : close;
    word = line.substr(i + 1, end - i - 1);
    i = close == std::string_view::npos ? end : close + 1;
  } else {
    size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    word = line.substr(start, i - start);
  }
  *rest = i;
  return word;
}

std::vector<std::string> SplitArguments(std::string_view line, size_t i) {
  std::vector<std::string> arguments;
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string argument;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      if (line[i] == '\\') {
        size_t backslashes = 0;
        while (i < line.size() && line[i] == '\\') {
          ++backslashes;
          ++i;
        }
        if (i < line.size() && line[i] == '"') {
          argument.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            argument += '"';
            ++i;
          }
          // An even count leaves the quote to the code below, which toggles quoting.
        } else {
          argument.append(backslashes, '\\');
        }
        continue;
      }
      if (line[i] == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          argument += '"';  // a doubled quote inside quotes is one literal quote
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      argument += line[i++];
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace qv::win

namespace qv {

std::vector<std::string> SplitCommandLine(std::string_view command_line) {
  size_t rest = 0;
  std::string program = win::ProgramWord(command_line, &rest);
  std::vector<std::string> arguments = win::SplitArguments(command_line, rest);
  if (program.empty() && rest >= command_line.size() && arguments.empty()) {
    // Nothing but blanks: no program either, unless it was written as "".
    bool quoted_empty = command_line.find('"') != std::string_view::npos;
    if (!quoted_empty) return {};
  }
  arguments.insert(arguments.begin(), std::move(program));
  return arguments;
}

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (index > 0) line += ' ';
    bool needs_quotes = argument.empty() || argument.find_first_of(" \t\"") != std::string::npos;
    if (index == 0) {
      // The program name takes no escapes: it can be quoted, but cannot hold a quote.
      line += needs_quotes ? '"' + argument + '"' : argument;
      continue;
    }
    if (!needs_quotes) {
      line += argument;
      continue;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : argument) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        line.append(backslashes * 2 + 1, '\\');
      } else {
        line.append(backslashes, '\\');
      }
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');  // before the closing quote, each backslash is doubled
    line += '"';
  }
  return line;
}

}  // namespace qv
