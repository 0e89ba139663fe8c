// Reads a Maildir: every message file of cur/ and new/ (tmp/ holds deliveries not yet finished
// and is left alone), in name order, each with the state its file name gives (":2," then the
// letters S seen, R replied, F flagged, D draft, T trashed; files in new/ are unseen).
#pragma once

#include <filesystem>
#include <string>

#include "message_source.h"

namespace qv::qvstore::import {

// Hands each message of the Maildir at `path` to `sink`; a directory without cur/ and new/ is
// refused.
ReadResult ReadMaildir(const std::filesystem::path& path, const MessageSink& sink,
                       std::string* why);

// The state a Maildir file name carries.
MailFlags MaildirFlags(std::string_view fileName);

// Whether `path` is a Maildir (a directory with cur/ or new/).
bool IsMaildir(const std::filesystem::path& path);

}  // namespace qv::qvstore::import
