// A form as the forms registries keep it: the message class it handles, its display name, and
// the fields it defines, each a named property with a display name and a type.
//
// Both registries hold forms in the same JSON form: the personal registry file is
// {"forms": [FORM, ...]}, and each form of a folder's registry is one associated message of the
// folder whose body is one FORM (see docs/store-json.md for the layout of FORM).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mapi/mapi_types.h"

namespace qv::forms {

// One field of a form: the identity of its named property and how it is shown.
struct FormField {
  GUID propertySet{};        // the named property's set
  ULONG kind = MNID_STRING;  // MNID_STRING: `name` names it; MNID_ID: `id` does
  std::string name;          // UTF-8; converted to 16-bit text for MAPI
  LONG id = 0;
  ULONG type = PT_STRING8;  // the property's MAPI type
  std::string displayName;  // the name users see for the field

  // Whether both fields name the same named property (set, kind and name or number).  Names are
  // compared exactly, as the store compares named-property names.
  bool SameProperty(const FormField& other) const;
  bool operator==(const FormField&) const = default;
};

struct FormDefinition {
  std::string messageClass;  // e.g. "IPM.Note.Expense"
  std::string displayName;
  std::vector<FormField> fields;
  bool operator==(const FormDefinition&) const = default;
};

// Reads one FORM from `value`.  On failure answers false and sets *error to a message that
// starts with the JSON pointer of the faulty value, `where` being the pointer of `value` itself
// (for example "/forms/1/fields/0/type: unknown property type \"PT_TEXT\"").
bool ReadFormDefinition(const nlohmann::json& value, const std::string& where, FormDefinition* out,
                        std::string* error);

// The FORM of `form`, as ReadFormDefinition reads it back.
nlohmann::json WriteFormDefinition(const FormDefinition& form);

// Whether two message classes are the same; they are compared without regard to case.
bool SameMessageClass(std::string_view a, std::string_view b);

// The fields of all `forms`, each named property once, in the order of first appearance.
std::vector<FormField> UnionOfFields(const std::vector<FormDefinition>& forms);

}  // namespace qv::forms
