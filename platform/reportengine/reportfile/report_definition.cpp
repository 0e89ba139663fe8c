/*
 * Helpers around an in-memory report definition: they read and set the date option in its raw
 * bytes, look up fields and objects, turn engine descriptions into stored entries, and build or
 * split field references. The lookups return pointers into the definition's own vectors, which
 * adding or removing entries can invalidate.
 */
#include "report_definition.h"

#include <algorithm>

#include "qv/engine_blocks.h"
#include "qv/report_file_tags.h"
#include "strings_nocase.h"

namespace qv::report {

bool DatabaseSection::DatesAsText() const {
  if (!dateOption || dateOption->size() < kDateOptionSize) return false;
  const auto& bytes = *dateOption;
  // The form is a 16-bit word and zero means text, so both bytes must be zero.
  return bytes[kDateOptionFormOffset] == 0 && bytes[kDateOptionFormOffset + 1] == 0;
}

void DatabaseSection::SetDatesAsText(bool asText) {
  if (!dateOption || dateOption->size() < kDateOptionSize) {
    std::vector<uint8_t> bytes(kDateOptionSize, 0);
    // A record that is too short keeps the bytes it has and is padded with zeros; the size test
    // above ensures that they fit.
    if (dateOption) std::copy(dateOption->begin(), dateOption->end(), bytes.begin());
    dateOption = std::move(bytes);
  }
  (*dateOption)[kDateOptionFormOffset] = asText ? 0 : 1;
  (*dateOption)[kDateOptionFormOffset + 1] = 0;
}

const StoredField* DatabaseSection::FindField(std::string_view name) const {
  for (const StoredField& field : fields) {
    if (EqualsNoCase(field.name, name)) return &field;
  }
  return nullptr;
}

uint32_t ReportDefinition::NextObjectHandle() const {
  uint32_t largest = 0;
  for (const ReportObject& object : objects) largest = std::max(largest, object.handle);
  // Handles 3 and 7 give 8, so gaps are not refilled; with no objects the result is 1, since zero
  // is not a valid handle.
  return largest + 1;
}

ReportObject* ReportDefinition::FindObject(uint32_t handle) {
  for (ReportObject& object : objects) {
    if (object.handle == handle) return &object;
  }
  return nullptr;
}

StoredField StoredFieldFromFieldInfo(const FieldInfo& field) {
  StoredField stored;
  stored.name = field.name == nullptr ? "" : field.name;
  stored.fieldType = field.fieldType;
  stored.length = field.length;
  stored.constant1 = 1;
  stored.reserved12 = field.reserved12;
  stored.reserved14 = field.reserved14;
  stored.mapiType = field.mapiType;
  stored.recordOffset = field.recordOffset;
  stored.width = field.width;
  stored.mapiId = field.mapiId;
  return stored;
}

StoredIndex StoredIndexFromIndexEntry(const IndexEntry& entry) {
  StoredIndex stored;
  stored.reserved0 = entry.reserved0;
  stored.keyCount = entry.keyCount;
  stored.reserved16 = entry.reserved16;
  stored.reserved18 = entry.reserved18;
  stored.reserved14 = entry.reserved14;
  stored.reserved28 = entry.reserved28;
  stored.reserved30 = entry.reserved30;
  stored.keyField = entry.keyFields == nullptr ? 0 : entry.keyFields[0];
  return stored;
}

std::string FieldReference(std::string_view alias, std::string_view name) {
  std::string reference = "{";
  if (!alias.empty()) {
    reference += alias;
    reference += '.';
  }
  reference += name;
  reference += '}';
  return reference;
}

bool ParseFieldReference(std::string_view reference, std::string* alias, std::string* name) {
  if (reference.size() < 3 || reference.front() != '{' || reference.back() != '}') return false;
  const std::string_view inner = reference.substr(1, reference.size() - 2);
  // A formula such as {a.b}+{c.d} also starts and ends with braces; the inner ones tell it from a
  // single reference.
  if (inner.find_first_of("{}") != std::string_view::npos) return false;
  const size_t dot = inner.find('.');
  // {Mail.Sent.On} gives alias Mail and name Sent.On; {Subject} gives an empty alias.
  const std::string_view alias_part = dot == std::string_view::npos ? "" : inner.substr(0, dot);
  const std::string_view name_part = dot == std::string_view::npos ? inner : inner.substr(dot + 1);
  // {.x} and {a.} are refused here, before either output is written.
  if (name_part.empty() || (dot != std::string_view::npos && alias_part.empty())) return false;
  *alias = alias_part;
  *name = name_part;
  return true;
}

}  // namespace qv::report
