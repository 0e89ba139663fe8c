// The report fields a selection formula may name, by the MAPI property each carries: the fields
// of a folder's table source in their order, then the two search keys that sender and recipient
// conditions stand on ("To" for a recipient's key, "From" for the sender's).  Built for one
// conversion by its caller, who owns it.
#pragma once

#include <string>
#include <vector>

#include <mapi/mapi.h>

#include "tables/table_source.h"

// The search key of a recipient and of a message's sender.
inline constexpr ULONG kRecipientSearchKeyTag = 0x300B0102;
inline constexpr ULONG kSenderSearchKeyTag = 0x003B0102;

class FieldMap {
 public:
  // The table source's fields (tag: identifier high, type low) and the two search-key rows.
  explicit FieldMap(const TableSourceBase& tableSource);

  // The name of the first field whose tag equals `tag` in all 32 bits, or null.
  const std::string* Find(ULONG tag) const;
  // Whether the first field of `tag` is a memo field, which the engine reads as an empty text
  // when the message has no value.
  bool IsMemo(ULONG tag) const;
  // Whether the table source has a field of that name (exact spelling); the two search-key rows
  // name no field of the table.
  bool HasTableField(const std::string& name) const;
  const std::vector<ULONG>& Tags() const { return tags_; }

 private:
  std::vector<ULONG> tags_;         // property tags, index for index with names_
  std::vector<std::string> names_;  // report field names
  std::vector<bool> memos_;         // memo fields, index for index with names_
};
