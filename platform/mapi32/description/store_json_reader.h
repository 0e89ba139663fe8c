// Reads the store's JSON description (docs/store-json.md) into a Profile.
//
// Everything that can be checked without a store is checked here, so that a load that starts
// writing has a valid description: the syntax, every member name, every property tag, type and
// value, the properties that the store computes (refused), unique folder names among siblings,
// exactly one default store, member lists, the search path, folder references, and how deep
// folders and containers nest (json_format::kMaxDepth).
//
// The text is read as a stream of parser events: the description, its stores, folders and
// message lists are followed event by event, and each message (like each other part: the
// settings, the address book, a folder's properties and forms) is gathered, checked and handed
// on on its own.  Given a MessageSink, the reader holds one message at a time whatever the size
// of the description; the folder tree and the address book are kept.  Reading never recurses
// for the parts it follows, and recurses once per level only for address-book containers.  The
// place of a fault is made into text only when there is one.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "description/json_place.h"
#include "description/store_description.h"

namespace qv::store {

// Where a message of a description is.
struct MessagePlace {
  enum class Folder { kTree, kCommonViews, kViews };
  size_t store = 0;  // its store's index in "stores"
  Folder special = Folder::kTree;
  std::vector<size_t> folder;  // kTree: the index of each folder from the top down ({}: the top)
  bool associated = false;     // in "associated" rather than "messages"
  size_t index = 0;            // its index in that list
  const JsonPlace& where;      // its place in the description, for messages; valid in Take only
};

// Takes each message of a description as soon as it is read and checked, in the order of the
// text.  The description read so far is valid; what follows may not be.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // False, with *error set, stops the reading.
  virtual bool Take(const MessagePlace& place, Message&& message, std::string* error) = 0;
};

// Reads the description from `in`.  On success fills *out and answers true: without a sink the
// messages are kept in *out, with one they are handed to it and *out holds everything else.  On
// failure answers false, leaves *out unchanged and sets *error to one line naming where and
// what: "line L, column C: ..." for a syntax error, otherwise the JSON pointer of the faulty
// value, a colon and the fault; control characters and backslashes of the description are
// written escaped (json_format::QuoteControls).  When the sink stopped the reading, *error is the
// sink's.  A syntax error seeks `in` back to its start to find the line.
[[nodiscard]] bool ReadStoreJson(std::istream& in, Profile* out, MessageSink* sink,
                                 std::string* error);

// The same for a whole text, the messages kept in *out.
[[nodiscard]] bool ReadStoreJson(std::string_view text, Profile* out, std::string* error);

// One property value of `type` written as a description writes it (docs/store-json.md), for
// other readers of the same form (the mail client's view filters).  A folder reference has no
// store to be resolved in and is refused.  On failure answers false and sets *error.
[[nodiscard]] bool ReadPropertyValueJson(const nlohmann::json& value, ULONG type, Value* out,
                                         std::string* error);

}  // namespace qv::store
