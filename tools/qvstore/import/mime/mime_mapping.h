// The shared MIME mapping of every mail importer: one message's bytes, parsed with GMime, into an
// ImportedMessage. Headers are decoded (RFC 2047 words, RFC 2231 parameters) and every text is
// converted to UTF-8; text that is still not UTF-8 (an unknown or lying charset) has its bad bytes
// replaced with U+FFFD, so that nothing invalid reaches the store.
#pragma once

#include <string>
#include <string_view>

#include "mime/imported_message.h"

namespace qv::qvstore::import {

enum class [[nodiscard]] MimeResult{
    kOk,       // *out holds the message
    kRefused,  // not a message (binary data, no headers, truncated or malformed MIME): *why says
               // what, with the byte offset inside the message where the parser knows it
};

// Parses `bytes` (one whole message, headers first). On kRefused *out is unspecified.
MimeResult MapMimeMessage(std::string_view bytes, ImportedMessage* out, std::string* why);

// 16 bytes that identify a message's content: what duplicates are found by when a message has no
// Message-ID.
std::string ContentDigest(std::string_view bytes);

// The text with every byte sequence that is not UTF-8 replaced with U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace qv::qvstore::import
