// One field of a table source: its name, MAPI property and the engine's type, width and length.
//
// A table source owns its descriptors (TableSourceBase::fields) and destroys them with itself.
// The field catalogue fills them when a table's fields are built; ImportField fills them again from
// the description the engine hands back for a report saved earlier.
#pragma once

#include <cstdint>
#include <string>

#include "qv/engine_blocks.h"

// The part of a field that every table source has; FieldDescriptor adds the MAPI identifier.
class FieldDescriptorBase {
 public:
  FieldDescriptorBase() = default;
  FieldDescriptorBase(const FieldDescriptorBase&) = delete;
  FieldDescriptorBase& operator=(const FieldDescriptorBase&) = delete;
  virtual ~FieldDescriptorBase() = default;

  // Writes this field into the engine's record; the name at offset 0 is the caller's to set.
  // recordOffset is the running sum of the widths of the fields before this one.
  virtual void ExportField(FieldInfo& record, uint16_t recordOffset) const;
  // Takes the field back from the engine's record, copying the name.  False when the record
  // carries no name.
  virtual bool ImportField(const FieldInfo& record);

  std::string name;          // field name as the engine shows it
  uint16_t width = 0;        // bytes in a record buffer
  uint16_t length = 0;       // the engine's size of the field
  uint16_t mapiType = 0;     // MAPI property type
  uint16_t fieldType = 255;  // the engine's field type code; 255 (none) until set
};

class FieldDescriptor : public FieldDescriptorBase {
 public:
  void ExportField(FieldInfo& record, uint16_t recordOffset) const override;
  bool ImportField(const FieldInfo& record) override;

  // The MAPI property tag of the field: identifier high, type low.
  uint32_t PropertyTag() const { return (uint32_t{mapiId} << 16) | mapiType; }

  uint16_t mapiId = 0;  // MAPI property identifier
};

// Field descriptors compare equal when every member is equal.
bool operator==(const FieldDescriptor& a, const FieldDescriptor& b);
