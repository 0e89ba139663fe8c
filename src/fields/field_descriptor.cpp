/*
 * Copies a field descriptor to and from the engine's FieldInfo record, the derived class adding
 * the MAPI identifier to what the base class copies.
 */
#include "fields/field_descriptor.h"

void FieldDescriptorBase::ExportField(FieldInfo& record, uint16_t recordOffset) const {
  record.fieldType = fieldType;
  record.length = length;
  record.reserved8 = 0;
  record.reserved12 = 0;
  record.reserved14 = 1;
  record.mapiType = mapiType;
  record.recordOffset = recordOffset;
  record.width = width;
  // The base has no identifier, so it writes 0; the override must store its own after this call.
  record.mapiId = 0;
}

bool FieldDescriptorBase::ImportField(const FieldInfo& record) {
  // A null name becomes an empty string, and the other members are still taken although the result
  // is false.
  name = record.name != nullptr ? record.name : "";
  width = record.width;
  length = record.length;
  mapiType = record.mapiType;
  fieldType = record.fieldType;
  return record.name != nullptr;
}

void FieldDescriptor::ExportField(FieldInfo& record, uint16_t recordOffset) const {
  FieldDescriptorBase::ExportField(record, recordOffset);
  record.mapiId = mapiId;
}

bool FieldDescriptor::ImportField(const FieldInfo& record) {
  const bool named = FieldDescriptorBase::ImportField(record);
  mapiId = record.mapiId;
  return named;
}

bool operator==(const FieldDescriptor& a, const FieldDescriptor& b) {
  return a.name == b.name && a.width == b.width && a.length == b.length &&
         a.mapiType == b.mapiType && a.fieldType == b.fieldType && a.mapiId == b.mapiId;
}
