/*
 * Converts forms between JSON and FormDefinition and compares their fields and message classes.
 * Reading is strict: it checks for unknown members first, then takes the known ones in a fixed
 * order and stops at the first fault, whose JSON pointer is built up in `where` on the way down.
 * Writing produces the members that reading requires. The comparisons at the end decide when two
 * fields are one property and when two forms handle one class.
 */
#include "forms/form_definition.h"

#include "description/property_names.h"

namespace qv::forms {
namespace {

using nlohmann::json;

// Answers false so that a caller can report a fault and leave in one return statement.
bool Fail(std::string* error, const std::string& where, const std::string& what) {
  *error = where + ": " + what;
  return false;
}

// Reads the text member `key` of `object` into *out; a missing member fails when `required`.
bool ReadText(const json& object, const char* key, const std::string& where, bool required,
              std::string* out, std::string* error) {
  const auto it = object.find(key);
  if (it == object.end()) {
    // *out keeps its value when an optional member is absent.
    if (!required) return true;
    return Fail(error, where, std::string("missing \"") + key + "\"");
  }
  if (!it->is_string()) return Fail(error, where + "/" + key, "expected a text");
  *out = it->get<std::string>();
  return true;
}

bool ReadField(const json& value, const std::string& where, FormField* field, std::string* error) {
  if (!value.is_object()) return Fail(error, where, "expected an object");
  // Refusing unknown members turns a misspelt one into an error at its own place instead of a
  // value silently ignored.
  for (const auto& [key, member] : value.items()) {
    if (key != "set" && key != "name" && key != "id" && key != "type" && key != "displayName") {
      return Fail(error, where + "/" + key, "unknown member of a form field");
    }
  }
  std::string text;
  if (!ReadText(value, "set", where, true, &text, error)) return false;
  const auto set = store::PropertySetFromText(text);
  if (!set) return Fail(error, where + "/set", "not a property set: \"" + text + "\"");
  field->propertySet = *set;

  const bool hasName = value.contains("name");
  const bool hasId = value.contains("id");
  // Equal flags mean both members or neither, and either way the property would not be identified
  // by exactly one of them.
  if (hasName == hasId) return Fail(error, where, "a form field has either \"name\" or \"id\"");
  if (hasName) {
    field->kind = MNID_STRING;
    if (!ReadText(value, "name", where, true, &field->name, error)) return false;
    if (field->name.empty()) return Fail(error, where + "/name", "empty property name");
  } else {
    const json& id = value["id"];
    // A number written as 3.0 is not an integer here and is refused. An unsigned value too large
    // for int64_t turns negative in the conversion, 18446744073709551615 becoming -1, so the lower
    // bound catches it. The upper bound makes the cast to LONG below lossless.
    if (!id.is_number_integer() || id.get<int64_t>() < 0 || id.get<int64_t>() > INT32_MAX) {
      return Fail(error, where + "/id", "expected an integer from 0 to 2147483647");
    }
    field->kind = MNID_ID;
    field->id = static_cast<LONG>(id.get<int64_t>());
  }

  if (!ReadText(value, "type", where, true, &text, error)) return false;
  const auto type = store::TypeFromName(text);
  if (!type) return Fail(error, where + "/type", "unknown property type \"" + text + "\"");
  field->type = *type;
  return ReadText(value, "displayName", where, true, &field->displayName, error);
}

}  // namespace

// The type and display name are left out on purpose: two fields with different labels can still be
// one property. Only the member that `kind` selects is compared, so the unused one has no
// influence.
bool FormField::SameProperty(const FormField& other) const {
  if (!(propertySet == other.propertySet) || kind != other.kind) return false;
  return kind == MNID_STRING ? name == other.name : id == other.id;
}

bool ReadFormDefinition(const json& value, const std::string& where, FormDefinition* out,
                        std::string* error) {
  if (!value.is_object()) return Fail(error, where, "expected a form object");
  for (const auto& [key, member] : value.items()) {
    if (key != "messageClass" && key != "displayName" && key != "fields") {
      return Fail(error, where + "/" + key, "unknown member of a form");
    }
  }
  // The form is built in a local and moved to *out at the end, so a failure leaves the caller's
  // object unchanged.
  FormDefinition form;
  if (!ReadText(value, "messageClass", where, true, &form.messageClass, error)) return false;
  if (form.messageClass.empty()) return Fail(error, where + "/messageClass", "empty message class");
  if (!ReadText(value, "displayName", where, true, &form.displayName, error)) return false;
  const auto fields = value.find("fields");
  // A form without "fields" is valid and has none.
  if (fields != value.end()) {
    if (!fields->is_array()) return Fail(error, where + "/fields", "expected an array");
    for (size_t i = 0; i < fields->size(); ++i) {
      FormField field;
      // The index becomes part of the pointer: with `where` "/forms/1", the first field is
      // "/forms/1/fields/0".
      if (!ReadField((*fields)[i], where + "/fields/" + std::to_string(i), &field, error)) {
        return false;
      }
      form.fields.push_back(std::move(field));
    }
  }
  *out = std::move(form);
  return true;
}

json WriteFormDefinition(const FormDefinition& form) {
  json fields = json::array();
  for (const auto& field : form.fields) {
    json item;
    item["set"] = store::PropertySetText(field.propertySet);
    // Exactly one of the two is written, since the reader refuses a field that has both.
    if (field.kind == MNID_STRING) {
      item["name"] = field.name;
    } else {
      item["id"] = field.id;
    }
    item["type"] = std::string(store::TypeName(field.type));
    item["displayName"] = field.displayName;
    fields.push_back(std::move(item));
  }
  json value;
  value["messageClass"] = form.messageClass;
  value["displayName"] = form.displayName;
  value["fields"] = std::move(fields);
  return value;
}

bool SameMessageClass(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only the letters A to Z are folded, whatever the locale; other bytes must match exactly.
    // "IPM.Note" equals "ipm.note".
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::vector<FormField> UnionOfFields(const std::vector<FormDefinition>& forms) {
  std::vector<FormField> result;
  for (const auto& form : forms) {
    for (const auto& field : form.fields) {
      bool known = false;
      for (const auto& seen : result) {
        // The first field seen for a property stays, so its type and display name win over those
        // of later forms. Each field is compared with all kept so far, so the cost grows with the
        // square of their number.
        if (seen.SameProperty(field)) {
          known = true;
          break;
        }
      }
      if (!known) result.push_back(field);
    }
  }
  return result;
}

}  // namespace qv::forms
