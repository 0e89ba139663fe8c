#include "mbox/mbox_reader.h"

#include <cctype>
#include <fstream>

namespace qv::qvstore::import {
namespace {

// The number of ">" to take off a quoted "From " line, 0 when the line is not one.
size_t QuotePrefix(std::string_view line, MboxQuoting quoting) {
  size_t n = 0;
  while (n < line.size() && line[n] == '>') ++n;
  if (n == 0 || line.substr(n, 5) != "From ") return 0;
  return quoting == MboxQuoting::kMboxrd || n == 1 ? 1 : 0;
}

}  // namespace

bool IsSeparatorLine(std::string_view line) {
  if (line.substr(0, 5) != "From ") return false;
  // "From sender Www Mmm dd hh:mm:ss yyyy": an address, then something with a four-digit year.
  std::string_view rest = line.substr(5);
  const size_t space = rest.find(' ');
  if (space == 0 || space == std::string_view::npos) return false;
  rest = rest.substr(space);
  int digits = 0;
  for (char c : rest) {
    digits = std::isdigit(static_cast<unsigned char>(c)) ? digits + 1 : 0;
    if (digits == 4) return true;
  }
  return false;
}

ReadResult ReadMbox(const std::filesystem::path& path, MboxQuoting quoting, const MessageSink& sink,
                    std::string* why) {
  std::error_code failed;
  if (std::filesystem::is_directory(path, failed)) {
    *why = "not an mbox file: a directory";
    return ReadResult::kRefused;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "cannot be read";
    return ReadResult::kRefused;
  }
  const int64_t fileTime = FileTimeOf(path);
  const std::string file = path.string();
  std::string message;  // the current message, quoting undone
  uint64_t offset = 0;  // bytes of the file read so far
  uint64_t lineNumber = 0;
  uint64_t startOffset = 0,
           startLine = 0;  // of the current message's first line after its separator
  bool inMessage = false;
  bool previousEmpty = true;  // a separator follows an empty line (or the start of the file)
  auto handOn = [&](std::string problem) {
    // The empty line that ends each message (before a separator or the end of the file)
    // belongs to the mbox, not to the message.
    if (problem.empty() && message.size() >= 2 &&
        message.compare(message.size() - 2, 2, "\n\n") == 0) {
      message.pop_back();
    }
    SourceMessage m;
    m.bytes = message;
    m.where =
        file + ": byte " + std::to_string(startOffset) + ", line " + std::to_string(startLine);
    m.fileTime = fileTime;
    m.problem = std::move(problem);
    return sink(m);
  };
  std::string line;
  while (std::getline(in, line)) {
    const bool ended = !in.eof();  // the line had its "\n"
    const uint64_t lineStart = offset;
    offset += line.size() + (ended ? 1 : 0);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (previousEmpty && IsSeparatorLine(line)) {
      if (inMessage && !handOn({})) return ReadResult::kStopped;
      message.clear();
      inMessage = true;
      startOffset = offset;
      startLine = lineNumber + 1;
      previousEmpty = false;
      continue;
    }
    if (!inMessage) {
      *why = lineStart == 0 ? "not an mbox file: it does not start with a \"From \" line"
                            : "not an mbox file";
      return ReadResult::kRefused;
    }
    const size_t quote = QuotePrefix(line, quoting);
    message.append(line, quote, std::string::npos);
    if (ended) message.push_back('\n');
    previousEmpty = line.empty();
    if (!ended) {
      if (!handOn("the file ends inside the message (truncated)")) return ReadResult::kStopped;
      return ReadResult::kDone;
    }
  }
  if (in.bad()) {
    *why = "cannot be read at byte " + std::to_string(offset);
    return ReadResult::kRefused;
  }
  if (inMessage && !handOn({})) return ReadResult::kStopped;
  return ReadResult::kDone;
}

}  // namespace qv::qvstore::import
