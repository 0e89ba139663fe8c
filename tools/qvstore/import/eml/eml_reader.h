// Reads single-message files: a file given by name is one message whatever its name; a directory
// is searched (below too) for files ending in ".eml", in name order.
#pragma once

#include <filesystem>
#include <string>

#include "message_source.h"

namespace qv::qvstore::import {

ReadResult ReadEml(const std::filesystem::path& path, const MessageSink& sink, std::string* why);

}  // namespace qv::qvstore::import
