/*
 * Vectors filled side by side in the constructor let a lookup turn a property tag's position into
 * a field name or memo flag, and the two search-key rows stay last so that the name check can skip
 * them.
 */
#include "extension/view/formula_field_map.h"

#include <algorithm>

#include "fields/engine_field_type.h"

FieldMap::FieldMap(const TableSourceBase& tableSource) {
  tags_.reserve(tableSource.fields.size() + 2);
  names_.reserve(tableSource.fields.size() + 2);
  for (const auto& field : tableSource.fields) {
    tags_.push_back(field->PropertyTag());
    names_.push_back(field->name);
    memos_.push_back(field->fieldType == kFieldMemo);
  }
  tags_.push_back(kRecipientSearchKeyTag);
  names_.push_back("To");
  tags_.push_back(kSenderSearchKeyTag);
  names_.push_back("From");
  // IsMemo uses a position in tags_ as the index here, so the key rows need flags too.
  memos_.insert(memos_.end(), 2, false);
}

const std::string* FieldMap::Find(ULONG tag) const {
  auto at = std::find(tags_.begin(), tags_.end(), tag);
  return at == tags_.end() ? nullptr : &names_[static_cast<size_t>(at - tags_.begin())];
}

bool FieldMap::IsMemo(ULONG tag) const {
  auto at = std::find(tags_.begin(), tags_.end(), tag);
  return at != tags_.end() && memos_[static_cast<size_t>(at - tags_.begin())];
}

bool FieldMap::HasTableField(const std::string& name) const {
  return std::find(names_.begin(), names_.end() - 2, name) != names_.end() - 2;
}
