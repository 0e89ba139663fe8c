// What every mail reader hands on: one message's bytes at a time, with where it came from, so
// that the importer can map it, write it, or report it; never more than one message in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "mime/imported_message.h"

namespace qv::qvstore::import {

struct SourceMessage {
  std::string_view bytes;            // the whole message, as stored (mbox quoting undone); borrowed
  std::string where;                 // "FILE" or "FILE: byte OFFSET, line LINE", for messages
  int64_t fileTime = 0;              // FILETIME ticks of the file's modification time
  const MailFlags* flags = nullptr;  // state the container gives (Maildir names); may be null
  std::string problem;               // non-empty: the reader found the message damaged (say what)
};

// Takes one message; answers false to stop reading.
using MessageSink = std::function<bool(const SourceMessage&)>;

enum class [[nodiscard]] ReadResult{
    kDone,     // every message was handed on
    kStopped,  // the sink answered false
    kRefused,  // the input is not of the format (or cannot be read): *why says what, nothing was
               // handed on after that point
};

// The file's modification time in FILETIME ticks (0 when it cannot be read).
int64_t FileTimeOf(const std::filesystem::path& path);

// The whole file in *bytes; false when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes);

}  // namespace qv::qvstore::import
