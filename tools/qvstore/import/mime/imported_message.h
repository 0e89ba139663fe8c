// One message of outside mail as the importers hand it to the store: every value already decoded
// to UTF-8 and mapped to what the store keeps (see docs/import.md). Plain data, owned by whoever
// holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::qvstore::import {

// Read and follow-up state, from Maildir file-name flags or Status / X-Status headers.
struct MailFlags {
  bool seen = false;
  bool replied = false;
  bool flagged = false;
  bool draft = false;
  bool trashed = false;  // marked for deletion, not yet expunged
};

struct ImportedAddress {
  std::string name;     // display name; the address itself when the header gives none
  std::string address;  // "local@domain"
};

struct ImportedRecipient {
  ImportedAddress who;
  long type = 1;  // MAPI_TO, MAPI_CC or MAPI_BCC
};

struct ImportedAttachment {
  std::string fileName;  // decoded (RFC 2047 / RFC 2231); empty when the part names none
  std::string mimeType;  // "type/subtype" in lower case
  std::string data;      // the decoded content
};

struct ImportedMessage {
  std::string messageClass = "IPM.Note";
  std::string subject;
  std::optional<ImportedAddress> from;
  std::vector<ImportedRecipient> recipients;
  std::optional<int64_t> date;      // FILETIME ticks of the Date header; none when absent or broken
  long importance = 1;              // IMPORTANCE_*
  long priority = 0;                // PRIO_*
  long sensitivity = 0;             // SENSITIVITY_*
  std::optional<std::string> body;  // plain text; from the HTML part when there is no plain one
  std::optional<std::string> html;  // the HTML part, UTF-8
  std::vector<ImportedAttachment> attachments;
  std::string messageId;                 // "<id>"; empty when the message has none
  std::string inReplyTo;                 // as written, unfolded
  std::string references;                // as written, unfolded
  uint64_t size = 0;                     // bytes of the message as read
  std::string digest;                    // 16 bytes identifying the content (see ContentDigest)
  std::optional<MailFlags> headerFlags;  // from Status / X-Status when present
};

}  // namespace qv::qvstore::import
