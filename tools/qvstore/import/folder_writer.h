// Writes imported messages into one folder of a message store, in batches that each commit whole,
// skipping messages the folder holds already (same Message-ID; without one, same content digest).
//
// The caller owns the store and folder and keeps them open while the writer lives. Messages are
// written inside the provider's bulk mode: Add queues nothing and writes at once, but nothing is
// visible to others (or survives a kill) until the batch commits; a batch commits every
// `batchMessages` messages, at Finish, and never in the middle of a message.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "mapi/mapi.h"
#include "mime/imported_message.h"

// Internet properties the importers keep (published identifiers, 8-bit texts).
#define PR_INTERNET_MESSAGE_ID_A PROP_TAG(PT_STRING8, 0x1035)
#define PR_INTERNET_REFERENCES_A PROP_TAG(PT_STRING8, 0x1039)
#define PR_IN_REPLY_TO_ID_A PROP_TAG(PT_STRING8, 0x1042)
#define PR_MSG_STATUS PROP_TAG(PT_LONG, 0x0E17)
#define PR_LAST_VERB_EXECUTED PROP_TAG(PT_LONG, 0x1081)
#define PR_FLAG_STATUS PROP_TAG(PT_LONG, 0x1090)
#define MSGSTATUS_DELMARKED ((LONG)0x00000008)
#define MSGSTATUS_ANSWERED ((LONG)0x00000200)
#define EXCHIVERB_REPLYTOSENDER 102
#define FOLLOWUP_FLAGGED 2

namespace qv::qvstore::import {

// What identifies a message for duplicates: a digest of its Message-ID, else of its content
// digest; 16 bytes, so that the keys of a large folder stay small in memory.
using MessageKey = std::array<unsigned char, 16>;
MessageKey DuplicateKey(const std::string& messageId, const std::string& digest);

struct MessageKeyHash {
  size_t operator()(const MessageKey& key) const {
    size_t h;
    std::memcpy(&h, key.data(), sizeof h);
    return h;
  }
};

enum class [[nodiscard]] WriteResult{
    kAdded,      // written into the open batch
    kDuplicate,  // the folder (or this import) holds it already; nothing written
    kFailed,     // the store refused: *error says why; the open batch is rolled back
};

class FolderWriter {
 public:
  FolderWriter(IMsgStore* store, IMAPIFolder* folder, uint64_t batchMessages);
  ~FolderWriter();  // rolls back a batch that Finish did not commit
  FolderWriter(const FolderWriter&) = delete;
  FolderWriter& operator=(const FolderWriter&) = delete;

  // Reads the keys of the messages the folder holds. S_OK or the store's error.
  HRESULT Start(std::string* error);
  // Writes one message; `fileTime` stands in for a missing date, `flags` (Maildir) before the
  // message's own Status headers.
  WriteResult Add(const ImportedMessage& message, int64_t fileTime, const MailFlags* flags,
                  std::string* error);
  // Commits the open batch. S_OK or the store's error (the batch is then rolled back).
  HRESULT Finish(std::string* error);

  uint64_t committed() const { return committed_; }                // messages in committed batches
  uint64_t committedUndated() const { return committedUndated_; }  // of them, given the file time

 private:
  HRESULT Write(const ImportedMessage& message, int64_t fileTime, const MailFlags& flags);
  HRESULT Commit(std::string* error);

  IMsgStore* store_;     // borrowed
  IMAPIFolder* folder_;  // borrowed
  uint64_t batchMessages_;
  bool inBulk_ = false;
  uint64_t inBatch_ = 0;
  uint64_t committed_ = 0;
  uint64_t inBatchUndated_ = 0;
  uint64_t committedUndated_ = 0;
  std::unordered_set<MessageKey, MessageKeyHash> known_;  // of every message of the folder
  std::vector<MessageKey> batchKeys_;                     // the keys added in the open batch
};

}  // namespace qv::qvstore::import
