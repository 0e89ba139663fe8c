// Reads an mbox file one message at a time: messages start at "From " separator lines (at the
// start of the file or after an empty line, followed by an address and a date with a year), and
// the quoting of body lines that began with "From " is undone: in mboxrd every ">"-run before
// "From " loses one ">", in mboxo only a single ">From ".
#pragma once

#include <filesystem>
#include <string>

#include "message_source.h"

namespace qv::qvstore::import {

enum class MboxQuoting {
  kMboxrd,  // ">>From " was ">From " in the message
  kMboxo,   // only ">From " is quoted; ">>From " stays as it is
};

// Hands each message of `path` to `sink`. A file whose first line is not a separator is refused;
// a last message cut off inside a line is handed on with a problem.
ReadResult ReadMbox(const std::filesystem::path& path, MboxQuoting quoting, const MessageSink& sink,
                    std::string* why);

// Whether `line` (without its line end) separates messages.
bool IsSeparatorLine(std::string_view line);

}  // namespace qv::qvstore::import
