// Sections: values by type; property objects and named properties; messages and forms; the
// address book; the profile settings; the stream (stores, folders, message lists, the checks
// across a store and the description).
#include "description/store_json_reader.h"

#include <deque>
#include <optional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "description/json_place.h"
#include "description/property_names.h"
#include "description/store_json_format.h"
#include "mapi/mapi_flags.h"
#include "mapi/mapi_tags.h"

namespace qv::store {
namespace {

using nlohmann::json;
namespace fmt = json_format;

using json_format::ObjectKind;

// Adds the quotes and nothing else. Control characters in the text stay as they are until
// ReadStoreJson or ReadPropertyValueJson passes the finished message through QuoteControls.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Checks the parts of a description that are read whole (a message, a form, the address book, the
// settings, a folder's properties) and makes them into their values.  The first fault is kept.
class Reader {
 public:
  // Reads a value that belongs to no description. The empty place makes a fault at the top start
  // with "/: ", a prefix ReadPropertyValueJson relies on when it shortens the message.
  bool ReadLoneValue(const json& value, ULONG type, Value* out) {
    return ReadValue(value, type, JsonPlace(), out);
  }
  const std::string& error() const { return error_; }

  bool Fail(const JsonPlace& where, const std::string& what) { return Fail(where.Text(), what); }
  // Returns false so that a check can be written as "return Fail(...)" and the failure passes
  // straight up through the callers. An empty pointer means the top and is shown as "/".
  bool Fail(const std::string& pointer, const std::string& what) {
    // Only an empty error_ is filled, so an outer caller that also reports cannot hide the more
    // exact place found first.
    if (error_.empty()) error_ = (pointer.empty() ? std::string("/") : pointer) + ": " + what;
    return false;
  }

  bool CheckMembers(const json& object, const JsonPlace& where,
                    std::initializer_list<const char*> allowed, const char* what);
  bool ReadText(const json& object, const char* key, const JsonPlace& where, bool required,
                std::string* out);
  bool ReadArray(const json& object, const char* key, const JsonPlace& where, const json** out);

  bool ReadScalar(const json& value, ULONG type, const JsonPlace& where, Value* out);
  bool ReadValue(const json& value, ULONG type, const JsonPlace& where, Value* out);
  bool ReadBinary(const json& value, const JsonPlace& where, Value* out);
  bool ReadNamed(const json& array, const JsonPlace& where, std::vector<Property>* out);

  bool ReadMessage(const json& value, const JsonPlace& where, Message* out);
  bool ReadForms(const json& object, const JsonPlace& where,
                 std::vector<forms::FormDefinition>* out);
  bool ReadSettings(const json& value, const JsonPlace& where, Profile* out);
  bool ReadAddressBook(const json& value, const JsonPlace& where, AddressBook* out);
  bool ReadProperties(const json& object, const JsonPlace& where, ObjectKind kind, bool allowNamed,
                      std::vector<Property>* out);
  // The folder references read since the last call name folders of `paths`.
  bool CheckFolderReferences(const std::set<std::string>& paths);

 private:
  bool ReadEntry(const json& value, const JsonPlace& where, AddressBookEntry* out);
  bool ReadContainer(const json& value, const JsonPlace& where, AddressBookContainer* out,
                     const std::string& parentPath, size_t depth);
  bool CheckMemberLists();

  // Empty as long as no fault was found; both Fail and ReadForms test that before they write it.
  std::string error_;
  // The folder references seen in the store being read: the path and the place of each.
  std::vector<std::pair<std::string, std::string>> references_;
  // Address-book ids, lists' members with their places, container paths.
  std::set<std::string> entryIds_;
  // Each member id with its place. The ids are compared with entryIds_ once the whole address book
  // is read, because a list may name an entry that stands further down.
  std::vector<std::pair<std::string, std::string>> members_;
  // Full paths such as "Global@Sales", gathered while containers are read and used to check the
  // search path afterwards.
  std::set<std::string> containerPaths_;
};

// Refuses a value that is not an object and any member outside `allowed`, so a misspelled optional
// member is reported instead of being ignored. It does not ask for members to be present; that is
// left to ReadText with `required` or to the caller. `what` completes both messages, as in
// "expected a message" and "unknown member of a message".
bool Reader::CheckMembers(const json& object, const JsonPlace& where,
                          std::initializer_list<const char*> allowed, const char* what) {
  if (!object.is_object()) return Fail(where, std::string("expected ") + what);
  for (const auto& [key, member] : object.items()) {
    bool known = false;
    for (const char* name : allowed) known = known || key == name;
    if (!known) return Fail(where.At(key), std::string("unknown member of ") + what);
  }
  return true;
}

// A missing optional member leaves *out untouched and counts as success, so callers see whatever
// value they put there before. A missing required member is reported at the object itself, a
// member of the wrong type at the member.
bool Reader::ReadText(const json& object, const char* key, const JsonPlace& where, bool required,
                      std::string* out) {
  const auto it = object.find(key);
  if (it == object.end()) {
    return required ? Fail(where, "missing " + Quoted(key)) : true;
  }
  if (!it->is_string()) return Fail(where.At(key), "expected a text");
  *out = it->get<std::string>();
  return true;
}

// A missing array is not a fault: the result is true with *out null, which is why the loops of the
// callers test the pointer before the size. On success *out points into `object` and is valid only
// as long as that value is unchanged.
bool Reader::ReadArray(const json& object, const char* key, const JsonPlace& where,
                       const json** out) {
  *out = nullptr;
  const auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_array()) return Fail(where.At(key), "expected an array");
  *out = &*it;
  return true;
}

// ---- Values -------------------------------------------------------------------------------------

bool Reader::ReadBinary(const json& value, const JsonPlace& where, Value* out) {
  // An empty object is refused here with the list of accepted forms, since it has no member that
  // could choose one of the branches below.
  if (!value.is_object() || value.size() == 0) {
    return Fail(where, "expected {\"text\": ...}, {\"base64\": ...} or {\"folder\": ...}");
  }
  // The member that is present chooses the form, and CheckMembers then refuses a mixture: {"text":
  // "a", "base64": "YQ=="} fails at "base64" as an unknown member. Unlike a text property, a
  // binary value written as text may hold a NUL character.
  if (value.contains(fmt::kTextKey)) {
    if (!CheckMembers(value, where, {fmt::kTextKey}, "a binary value")) return false;
    return ReadText(value, fmt::kTextKey, where, true, &out->bytes);
  }
  if (value.contains(fmt::kBase64Key)) {
    if (!CheckMembers(value, where, {fmt::kBase64Key}, "a binary value")) return false;
    std::string text;
    if (!ReadText(value, fmt::kBase64Key, where, true, &text)) return false;
    auto bytes = fmt::BytesFromBase64(text);
    if (!bytes) return Fail(where.At(fmt::kBase64Key), "not valid base64");
    out->bytes = std::move(*bytes);
    return true;
  }
  if (value.contains(fmt::kFolderKey)) {
    if (!CheckMembers(value, where, {fmt::kFolderKey, fmt::kFormKey}, "a folder reference")) {
      return false;
    }
    FolderReference reference;
    if (!ReadText(value, fmt::kFolderKey, where, true, &reference.path)) return false;
    std::string form;
    if (!ReadText(value, fmt::kFormKey, where, false, &form)) return false;
    // A missing "form" and an empty one both leave the text empty, and the reference then keeps
    // the form that FolderReference starts with.
    if (form == fmt::kFormWithoutFlags) {
      reference.form = FolderReference::Form::kEntryIdWithoutFlags;
    } else if (form == fmt::kFormRecordKey) {
      reference.form = FolderReference::Form::kRecordKeyAndEntryId;
    } else if (!form.empty()) {
      return Fail(where.At(fmt::kFormKey), "expected " + Quoted(fmt::kFormWithoutFlags) + " or " +
                                               Quoted(fmt::kFormRecordKey));
    }
    // The path cannot be checked yet, as it may name a folder that comes later in the same store.
    // It is kept with its place, already turned to text because `where` ends with the caller,
    // until EndStore calls CheckFolderReferences.
    references_.emplace_back(reference.path, where.At(fmt::kFolderKey).Text());
    out->folder = std::move(reference);
    return true;
  }
  return Fail(where, "expected {\"text\": ...}, {\"base64\": ...} or {\"folder\": ...}");
}

// Reads one single value of `type`, which must come without MV_FLAG. Integers, booleans and times
// go into `integer`, floating-point numbers into `real`, and texts, GUIDs and bytes into `bytes`;
// a folder reference fills `folder` instead.
bool Reader::ReadScalar(const json& value, ULONG type, const JsonPlace& where, Value* out) {
  out->type = type;
  const auto integerIn = [&](int64_t low, int64_t high, const char* what) {
    // The unsigned test must come before the conversion to int64_t. 18446744073709551615 would
    // convert to -1 and pass as a 32-bit integer, but as an unsigned number it is above `high` and
    // is refused. A number written with a fraction or an exponent, such as 1.0, is not an integer
    // to the library and fails the first test.
    if (!value.is_number_integer() ||
        (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(high)) ||
        value.get<int64_t>() < low || value.get<int64_t>() > high) {
      return Fail(where, std::string("expected ") + what + " for " + std::string(TypeName(type)));
    }
    out->integer = value.get<int64_t>();
    return true;
  };
  switch (type) {
    case PT_I2:
      // The range is that of the signed type: 40000 is refused, and the same 16 bits have to be
      // written as -25536.
      return integerIn(INT16_MIN, INT16_MAX, "a 16-bit integer");
    case PT_LONG:
      return integerIn(INT32_MIN, INT32_MAX, "a 32-bit integer");
    case PT_I8:
    // A currency value is given as its raw 64-bit integer, which counts ten-thousandths of a unit:
    // 12.50 is written as 125000.
    case PT_CURRENCY:
      return integerIn(INT64_MIN, INT64_MAX, "a 64-bit integer");
    case PT_BOOLEAN:
      if (!value.is_boolean()) return Fail(where, "expected true or false for PT_BOOLEAN");
      out->integer = value.get<bool>() ? 1 : 0;
      return true;
    case PT_R4:
    case PT_DOUBLE:
    case PT_APPTIME:
      if (!value.is_number())
        return Fail(where, "expected a number for " + std::string(TypeName(type)));
      // A PT_R4 goes through float first, so that the double kept here is exactly a value four
      // bytes can hold: 0.1 is kept as about 0.100000001490116, not as the nearest double to 0.1.
      out->real = type == PT_R4 ? static_cast<double>(value.get<float>()) : value.get<double>();
      return true;
    case PT_SYSTIME: {
      if (!value.is_string()) return Fail(where, "expected a time text for PT_SYSTIME");
      // The ticks are 100-nanosecond intervals, so "1601-01-01T00:00:01Z" gives 10000000.
      const auto ticks = fmt::TicksFromTimeText(value.get<std::string>());
      if (!ticks) {
        return Fail(where, "not a time: " + Quoted(value.get<std::string>()) +
                               " (expected YYYY-MM-DDTHH:MM:SSZ)");
      }
      out->integer = *ticks;
      return true;
    }
    // Both text types keep the UTF-8 bytes of the JSON string; only the type recorded in the value
    // tells them apart.
    case PT_STRING8:
    case PT_UNICODE:
      if (!value.is_string())
        return Fail(where, "expected a text for " + std::string(TypeName(type)));
      out->bytes = value.get<std::string>();
      if (out->bytes.find('\0') != std::string::npos) {
        return Fail(where, "a text property cannot hold a NUL character");
      }
      return true;
    case PT_CLSID: {
      if (!value.is_string()) return Fail(where, "expected a GUID text for PT_CLSID");
      const auto guid = GuidFromText(value.get<std::string>());
      if (!guid) return Fail(where, "not a GUID: " + Quoted(value.get<std::string>()));
      // The value is the 16 bytes of the GUID structure as they lie in memory, not its text.
      out->bytes.assign(reinterpret_cast<const char*>(&*guid), sizeof(GUID));
      return true;
    }
    case PT_BINARY:
      return ReadBinary(value, where, out);
    default:
      return Fail(where, "a description cannot hold values of this property type");
  }
}

// Both branches record the type in the value. For a named property that is the one place its type
// is kept, as ReadNamed sets no tag.
bool Reader::ReadValue(const json& value, ULONG type, const JsonPlace& where, Value* out) {
  if (!IsStorableType(type)) {
    return Fail(where, "a description cannot hold values of this property type");
  }
  // Without MV_FLAG the value is single. With it, an array is required and each element is read as
  // the single type left when the flag is removed, so PT_MV_LONG (0x1003) reads its elements as
  // PT_LONG (0x0003). An empty array is accepted and gives a value without elements.
  if ((type & MV_FLAG) == 0) return ReadScalar(value, type, where, out);
  if (!value.is_array()) return Fail(where, "expected an array for " + std::string(TypeName(type)));
  out->type = type;
  for (size_t i = 0; i < value.size(); ++i) {
    Value element;
    if (!ReadScalar(value[i], type & ~MV_FLAG, where.At(i), &element)) return false;
    // ReadScalar accepts a folder reference for a PT_BINARY element, so arrays have to refuse it
    // here. The test needs the element to be read first.
    if (element.folder) return Fail(where.At(i), "a folder reference must stand alone");
    out->values.push_back(std::move(element));
  }
  return true;
}

// ---- Properties ---------------------------------------------------------------------------------

bool Reader::ReadProperties(const json& object, const JsonPlace& where, ObjectKind kind,
                            bool allowNamed, std::vector<Property>* out) {
  const auto properties = object.find(fmt::kPropertiesKey);
  if (properties != object.end()) {
    const JsonPlace base = where.At(fmt::kPropertiesKey);
    if (!properties->is_object()) return Fail(base, "expected an object of properties");
    std::set<ULONG> seen;
    for (const auto& [key, value] : properties->items()) {
      const JsonPlace at = base.At(key);
      const auto tag = TagFromText(key);
      if (!tag) return Fail(at, "not a property tag or known property name");
      if (PROP_ID(*tag) == 0) return Fail(at, "property identifier 0 names no property");
      // Identifiers from this limit up are handed out by a store for set and name pairs, so the
      // bare number means nothing outside the store that gave it.
      if (PROP_ID(*tag) >= MAPI_NAMED_PROP_FIRST) {
        return Fail(at, "a named property goes into \"named\" with its set and name");
      }
      if (fmt::IsComputedProperty(kind, *tag))
        return Fail(at, "computed by the store; a description cannot set it");
      // The identifier is what must be unique, not the whole tag: 0x0037001E and 0x0037001F are
      // the same subject in two text types and cannot both be given.
      if (!seen.insert(PROP_ID(*tag)).second) return Fail(at, "the property is given twice");
      Property property;
      property.tag = *tag;
      if (!ReadValue(value, PROP_TYPE(*tag), at, &property.value)) return false;
      out->push_back(std::move(property));
    }
  }
  const json* named = nullptr;
  if (!ReadArray(object, fmt::kNamedKey, where, &named)) return false;
  if (named != nullptr) {
    // For an object without named properties even an empty "named" array is refused, because
    // ReadArray returns a pointer whenever the member is there.
    if (!allowNamed) return Fail(where.At(fmt::kNamedKey), "this object has no named properties");
    return ReadNamed(*named, where.At(fmt::kNamedKey), out);
  }
  return true;
}

// Each item gives a property set, either a name or a number within it, a type and a value. *out
// already holds the tagged properties of the same object; new items are added behind them.
bool Reader::ReadNamed(const json& array, const JsonPlace& where, std::vector<Property>* out) {
  for (size_t i = 0; i < array.size(); ++i) {
    const json& item = array[i];
    const JsonPlace at = where.At(i);
    if (!CheckMembers(item, at,
                      {fmt::kSetKey, fmt::kNameKey, fmt::kIdKey, fmt::kTypeKey, fmt::kValueKey},
                      "a named property")) {
      return false;
    }
    Property property;
    PropertyName name;
    std::string text;
    if (!ReadText(item, fmt::kSetKey, at, true, &text)) return false;
    const auto set = PropertySetFromText(text);
    if (!set) return Fail(at.At(fmt::kSetKey), "not a property set: " + Quoted(text));
    name.set = *set;
    const bool hasName = item.contains(fmt::kNameKey);
    // The two tests are equal when both members are present and when neither is, so one comparison
    // refuses both cases.
    if (hasName == item.contains(fmt::kIdKey)) {
      return Fail(at, "a named property has either \"name\" or \"id\"");
    }
    if (hasName) {
      name.kind = MNID_STRING;
      if (!ReadText(item, fmt::kNameKey, at, true, &name.name)) return false;
      if (name.name.empty()) return Fail(at.At(fmt::kNameKey), "empty property name");
    } else {
      const json& id = item[fmt::kIdKey];
      // An unsigned number too large for int64_t converts to a negative one and is refused by the
      // test for values below zero. The upper limit makes the cast to LONG exact.
      if (!id.is_number_integer() || id.get<int64_t>() < 0 || id.get<int64_t>() > INT32_MAX) {
        return Fail(at.At(fmt::kIdKey), "expected an integer from 0 to 2147483647");
      }
      name.kind = MNID_ID;
      name.id = static_cast<LONG>(id.get<int64_t>());
    }
    if (!ReadText(item, fmt::kTypeKey, at, true, &text)) return false;
    const auto type = TypeFromName(text);
    if (!type) return Fail(at.At(fmt::kTypeKey), "unknown property type " + Quoted(text));
    if (!item.contains(fmt::kValueKey)) return Fail(at, "missing \"value\"");
    // Compares with everything read so far, skipping tagged properties, which have no `named`. The
    // comparison covers the set and the name or number but not the type, so the same name with two
    // types is a duplicate too.
    for (const auto& other : *out) {
      if (other.named && *other.named == name) return Fail(at, "the property is given twice");
    }
    if (!ReadValue(item[fmt::kValueKey], *type, at.At(fmt::kValueKey), &property.value)) {
      return false;
    }
    // The name is moved only now, as the search for duplicates above still needed it.
    property.named = std::move(name);
    out->push_back(std::move(property));
  }
  return true;
}

// ---- Messages, folders, stores ------------------------------------------------------------------

bool Reader::ReadMessage(const json& value, const JsonPlace& where, Message* out) {
  if (!CheckMembers(
          value, where,
          {fmt::kPropertiesKey, fmt::kNamedKey, fmt::kRecipientsKey, fmt::kAttachmentsKey},
          "a message")) {
    return false;
  }
  if (!ReadProperties(value, where, ObjectKind::kMessage, true, &out->properties)) return false;
  const json* recipients = nullptr;
  if (!ReadArray(value, fmt::kRecipientsKey, where, &recipients)) return false;
  // The null test in the condition covers a message without this member, which simply has no
  // recipients.
  for (size_t i = 0; recipients != nullptr && i < recipients->size(); ++i) {
    const JsonPlace at = where.At(fmt::kRecipientsKey, i);
    if (!CheckMembers((*recipients)[i], at, {fmt::kPropertiesKey}, "a recipient")) return false;
    Recipient recipient;
    if (!ReadProperties((*recipients)[i], at, ObjectKind::kRecipient, false,
                        &recipient.properties)) {
      return false;
    }
    for (const auto& property : recipient.properties) {
      // The search goes by identifier, so the recipient type is also caught when it was given with
      // another property type; the tag must then match exactly before the integer is looked at. A
      // recipient without this property passes.
      if (!property.named && PROP_ID(property.tag) == PROP_ID(PR_RECIPIENT_TYPE) &&
          (property.tag != PR_RECIPIENT_TYPE || property.value.integer < MAPI_TO ||
           property.value.integer > MAPI_BCC)) {
        const JsonPlace properties = at.At(fmt::kPropertiesKey);
        return Fail(properties.At(TagText(property.tag)),
                    "a recipient type is 1 (To), 2 (Cc) or 3 (Bcc)");
      }
    }
    out->recipients.push_back(std::move(recipient));
  }
  const json* attachments = nullptr;
  if (!ReadArray(value, fmt::kAttachmentsKey, where, &attachments)) return false;
  for (size_t i = 0; attachments != nullptr && i < attachments->size(); ++i) {
    const JsonPlace at = where.At(fmt::kAttachmentsKey, i);
    if (!CheckMembers((*attachments)[i], at, {fmt::kPropertiesKey}, "an attachment")) return false;
    Attachment attachment;
    if (!ReadProperties((*attachments)[i], at, ObjectKind::kAttachment, false,
                        &attachment.properties)) {
      return false;
    }
    out->attachments.push_back(std::move(attachment));
  }
  return true;
}

// Reads the "forms" member of `object` into *out. StreamReader hands over an object built to hold
// just that member, for the profile as well as for a folder.
bool Reader::ReadForms(const json& object, const JsonPlace& where,
                       std::vector<forms::FormDefinition>* out) {
  const json* array = nullptr;
  if (!ReadArray(object, fmt::kFormsKey, where, &array)) return false;
  for (size_t i = 0; array != nullptr && i < array->size(); ++i) {
    forms::FormDefinition form;
    std::string error;
    // The form's own messages start with its place inside it; ours goes before.
    if (!forms::ReadFormDefinition((*array)[i], "", &form, &error)) {
      // Written directly rather than through Fail, because `error` already carries its own place
      // and separator and Fail would add a second ": ".
      if (error_.empty()) error_ = where.At(fmt::kFormsKey, i).Text() + error;
      return false;
    }
    // SameMessageClass decides what counts as equal. *out is the list of one registry, so the same
    // class may appear again in the registry of another folder or in that of the profile.
    for (const auto& other : *out) {
      if (forms::SameMessageClass(other.messageClass, form.messageClass)) {
        const JsonPlace at = where.At(fmt::kFormsKey, i);
        return Fail(at.At("messageClass"), "a registry holds one form per message class");
      }
    }
    out->push_back(std::move(form));
  }
  return true;
}

bool Reader::CheckFolderReferences(const std::set<std::string>& paths) {
  // The list is taken over and emptied before any check, so the next store starts without the
  // references of this one.
  std::vector<std::pair<std::string, std::string>> references = std::move(references_);
  references_.clear();
  for (const auto& [path, at] : references) {
    // `paths` comes from FolderPaths and also holds "", so an empty path is a valid reference to
    // the top of the store.
    if (paths.count(path) == 0) return Fail(at, "no folder " + Quoted(path) + " in this store");
  }
  return true;
}

// ---- Address book -------------------------------------------------------------------------------

bool Reader::ReadEntry(const json& value, const JsonPlace& where, AddressBookEntry* out) {
  if (!CheckMembers(value, where,
                    {fmt::kTypeKey, fmt::kIdKey, fmt::kPropertiesKey, fmt::kMembersKey},
                    "an address-book entry")) {
    return false;
  }
  std::string type;
  if (!ReadText(value, fmt::kTypeKey, where, true, &type)) return false;
  if (type == fmt::kUserType) {
    out->kind = AddressBookEntry::Kind::kMailUser;
  } else if (type == fmt::kListType) {
    out->kind = AddressBookEntry::Kind::kDistList;
  } else {
    return Fail(where.At(fmt::kTypeKey),
                "expected " + Quoted(fmt::kUserType) + " or " + Quoted(fmt::kListType));
  }
  if (!ReadText(value, fmt::kIdKey, where, false, &out->id)) return false;
  // The id is optional, and an empty one counts as none. Ids must be unique over all containers,
  // not just within one, since a member list names an entry by its id alone.
  if (!out->id.empty() && !entryIds_.insert(out->id).second) {
    return Fail(where.At(fmt::kIdKey), "two entries have the id " + Quoted(out->id));
  }
  if (!ReadProperties(value, where, ObjectKind::kEntry, false, &out->properties)) return false;
  bool named = false;
  // The whole tag is compared, so a display name given only in the Unicode type does not satisfy
  // this.
  for (const auto& property : out->properties) named = named || property.tag == PR_DISPLAY_NAME_A;
  if (!named) return Fail(where, "an address-book entry needs PR_DISPLAY_NAME_A");
  const json* members = nullptr;
  if (!ReadArray(value, fmt::kMembersKey, where, &members)) return false;
  if (members != nullptr && out->kind != AddressBookEntry::Kind::kDistList) {
    return Fail(where.At(fmt::kMembersKey), "only a distribution list has members");
  }
  for (size_t i = 0; members != nullptr && i < members->size(); ++i) {
    const JsonPlace at = where.At(fmt::kMembersKey, i);
    if (!(*members)[i].is_string()) return Fail(at, "expected the id of an entry");
    out->members.push_back((*members)[i].get<std::string>());
    members_.emplace_back(out->members.back(), at.Text());
  }
  return true;
}

// Reads a container and, by recursion, those inside it. `parentPath` is empty for a top container,
// whose path is then its bare name; a child "Sales" of "Global" gets "Global@Sales".
bool Reader::ReadContainer(const json& value, const JsonPlace& where, AddressBookContainer* out,
                           const std::string& parentPath, size_t depth) {
  // Tested before anything else so that the recursion ends here. Top containers have depth 1:
  // level 256 is still read and level 257 is refused.
  if (depth > fmt::kMaxDepth) {
    return Fail(where, "containers nest deeper than " + std::to_string(fmt::kMaxDepth) + " levels");
  }
  if (!CheckMembers(value, where,
                    {fmt::kNameKey, fmt::kPropertiesKey, fmt::kEntriesKey, fmt::kContainersKey},
                    "an address-book container")) {
    return false;
  }
  if (!ReadText(value, fmt::kNameKey, where, true, &out->name)) return false;
  if (out->name.empty()) return Fail(where.At(fmt::kNameKey), "a container name cannot be empty");
  // With "@" allowed, a container named "A@B" would have the same path as the container "B" inside
  // "A", and the search path could not tell them apart.
  if (out->name.find('@') != std::string::npos) {
    return Fail(where.At(fmt::kNameKey),
                "a container name cannot hold \"@\", which separates "
                "the components of table paths");
  }
  const std::string path = parentPath.empty() ? out->name : parentPath + "@" + out->name;
  containerPaths_.insert(path);
  if (!ReadProperties(value, where, ObjectKind::kContainer, false, &out->properties)) return false;
  const json* entries = nullptr;
  if (!ReadArray(value, fmt::kEntriesKey, where, &entries)) return false;
  for (size_t i = 0; entries != nullptr && i < entries->size(); ++i) {
    AddressBookEntry entry;
    if (!ReadEntry((*entries)[i], where.At(fmt::kEntriesKey, i), &entry)) return false;
    out->entries.push_back(std::move(entry));
  }
  const json* containers = nullptr;
  if (!ReadArray(value, fmt::kContainersKey, where, &containers)) return false;
  std::set<std::string> names;
  for (size_t i = 0; containers != nullptr && i < containers->size(); ++i) {
    AddressBookContainer child;
    const JsonPlace at = where.At(fmt::kContainersKey, i);
    if (!ReadContainer((*containers)[i], at, &child, path, depth + 1)) return false;
    // Siblings must differ so that a path names a single container. The same name under another
    // parent is fine, as the paths differ.
    if (!names.insert(child.name).second) {
      return Fail(at.At(fmt::kNameKey),
                  "two containers of the same parent are named " + Quoted(child.name));
    }
    out->containers.push_back(std::move(child));
  }
  return true;
}

// The containers are read first, whatever the order in the text, because the search path and the
// member lists refer to what reading them gathers. The id and path sets fill once: StreamReader
// refuses a second "addressBook" member.
bool Reader::ReadAddressBook(const json& value, const JsonPlace& where, AddressBook* out) {
  if (!CheckMembers(value, where, {fmt::kContainersKey, fmt::kSearchPathKey}, "an address book")) {
    return false;
  }
  const json* containers = nullptr;
  if (!ReadArray(value, fmt::kContainersKey, where, &containers)) return false;
  std::set<std::string> names;
  for (size_t i = 0; containers != nullptr && i < containers->size(); ++i) {
    AddressBookContainer container;
    const JsonPlace at = where.At(fmt::kContainersKey, i);
    if (!ReadContainer((*containers)[i], at, &container, "", 1)) return false;
    if (!names.insert(container.name).second) {
      return Fail(at.At(fmt::kNameKey), "two containers are named " + Quoted(container.name));
    }
    out->containers.push_back(std::move(container));
  }
  const json* searchPath = nullptr;
  if (!ReadArray(value, fmt::kSearchPathKey, where, &searchPath)) return false;
  for (size_t i = 0; searchPath != nullptr && i < searchPath->size(); ++i) {
    const JsonPlace at = where.At(fmt::kSearchPathKey, i);
    if (!(*searchPath)[i].is_string()) return Fail(at, "expected a container path");
    const std::string path = (*searchPath)[i].get<std::string>();
    // The path must be complete: for "Sales" inside "Global", "Global@Sales" is found and "Sales"
    // alone is not.
    if (containerPaths_.count(path) == 0) return Fail(at, "no container " + Quoted(path));
    out->searchPath.push_back(path);
  }
  return CheckMemberLists();
}

// Runs after every container has been read, so lists may name entries of other containers or later
// ones. An empty id is refused as well, since ReadEntry adds no empty id to the set.
bool Reader::CheckMemberLists() {
  for (const auto& [id, at] : members_) {
    if (entryIds_.count(id) == 0) {
      return Fail(at, "no entry has the id " + Quoted(id));
    }
  }
  return true;
}

// ---- The profile settings -----------------------------------------------------------------------

bool Reader::ReadSettings(const json& value, const JsonPlace& where, Profile* out) {
  return CheckMembers(value, where,
                      {fmt::kNameKey, fmt::kIdentityNameKey, fmt::kIdentityAddressKey},
                      "the profile settings") &&
         ReadText(value, fmt::kNameKey, where, false, &out->name) &&
         ReadText(value, fmt::kIdentityNameKey, where, false, &out->identityName) &&
         ReadText(value, fmt::kIdentityAddressKey, where, false, &out->identityAddress);
}

// ---- The stream ---------------------------------------------------------------------------------

// Follows the parser's events through the parts that hold messages (the description, its stores,
// folders, views folders and message lists), and gathers every other value whole, one at a time,
// for the Reader: each message is checked and handed on as soon as it ends.
class StreamReader final : public nlohmann::json_sax<json> {
 public:
  // Neither pointer is owned, and both must outlive the reader. With a null sink the messages stay
  // in the profile; otherwise they go to the sink and the profile's message lists remain empty.
  StreamReader(Profile* profile, MessageSink* sink) : profile_(profile), sink_(sink) {}

  // The fault that stopped the reading, if it was not in the syntax.
  const std::string& error() const { return reader_.error(); }
  bool sinkFailed() const { return sinkFailed_; }
  const std::string& sinkError() const { return sinkError_; }

  // The callbacks return false to stop the parser. In that case it does not call parse_error, so a
  // false result without syntaxFailed means a fault of the content or of the sink.
  bool null() override { return Scalar(nullptr); }
  bool boolean(bool value) override { return Scalar(value); }
  bool number_integer(number_integer_t value) override { return Scalar(value); }
  bool number_unsigned(number_unsigned_t value) override { return Scalar(value); }
  bool number_float(number_float_t value, const string_t&) override { return Scalar(value); }
  bool string(string_t& value) override { return Scalar(std::move(value)); }
  // The parser does not report binary values for JSON text; the interface requires the method all
  // the same.
  bool binary(binary_t& value) override { return Scalar(json::binary(std::move(value))); }
  bool start_object(std::size_t) override { return Open(false); }
  bool start_array(std::size_t) override { return Open(true); }
  bool key(string_t& key) override;
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  // Called by the parser for its own faults. The details are kept for ReadStoreJson, which makes
  // the message, and the false result ends the parsing without an exception.
  bool parse_error(std::size_t byte, const std::string&,
                   const nlohmann::detail::exception& fault) override {
    syntaxFailed_ = true;
    syntaxByte_ = byte;
    syntaxError_ = fault.what();
    // A well-formed text the library still cannot hold, such as a number beyond a double.
    inSyntax_ = dynamic_cast<const json::parse_error*>(&fault) != nullptr;
    return false;
  }

  // The parser's fault: whether there was one, where, what it says, and whether it is one of
  // syntax (or a value the library cannot hold).
  bool syntaxFailed() const { return syntaxFailed_; }
  size_t syntaxByte() const { return syntaxByte_; }
  const std::string& syntaxError() const { return syntaxError_; }
  bool inSyntax() const { return inSyntax_; }

 private:
  // The parts entered without building their JSON value. kRoot, kStore, kFolder and kViews are
  // objects and use `key` and `keys` of their frame; kStores, kFolders and kMessages are arrays
  // and use `next`.
  enum class Kind { kRoot, kStores, kStore, kFolders, kFolder, kViews, kMessages };
  struct Frame {
    Frame(Kind kind, const JsonPlace& place) : kind(kind), place(place) {}
    Kind kind;
    JsonPlace place;             // of this object or array; its parent frame outlives it
    std::string key;             // objects: the member being read
    std::set<std::string> keys;  // objects: the members read
    size_t next = 0;             // arrays: the index of the next element
    size_t index = 0;            // stores and folders: their index in their array
    size_t depth = 0;            // folder levels below the store's top (the top is 0)
    Store* store = nullptr;      // the store it is in
    Folder* folder = nullptr;    // the folder it is or belongs to
    MessagePlace::Folder special = MessagePlace::Folder::kTree;
    bool associated = false;  // message lists: "associated"
  };

  bool Open(bool array);
  bool Close();
  bool Scalar(json value);
  // Where the value that starts now goes, when it is a part that is followed event by event.
  std::optional<Kind> PartFor(bool array) const;
  bool Push(Kind kind);
  bool Deliver(json value);  // a whole value for the innermost frame
  bool EndFrame(const Frame& frame);
  bool TakeMessage(Frame& list, json value);
  bool CheckFolderNames(const Frame& list);
  bool EndStore(const Frame& frame);
  bool Fail(const JsonPlace& where, const std::string& what) { return reader_.Fail(where, what); }

  Profile* profile_;
  MessageSink* sink_;
  Reader reader_;
  std::deque<Frame> frames_;  // a deque: frames never move while the ones above refer to them
  // A value being gathered whole: its root and the open objects and arrays inside it.
  std::optional<json> capture_;
  // Pointers into capture_. An element can be referred to while it is open because nothing is
  // added to its parent until it closes, so the parent's storage does not move.
  std::vector<json*> captureStack_;
  // Has the same length as captureStack_ at all times. Arrays hold an unused empty entry so that
  // both can be pushed and popped together.
  std::vector<std::string> captureKeys_;  // the member being read of each open object
  std::set<std::string> storeNames_;
  // How many of the finished stores are marked as the default; EndFrame requires exactly one if
  // there are any stores.
  int defaults_ = 0;
  bool version_ = false;
  bool sinkFailed_ = false;
  std::string sinkError_;
  bool syntaxFailed_ = false;
  size_t syntaxByte_ = 0;
  std::string syntaxError_;
  bool inSyntax_ = false;
};

// Decides from the innermost frame and its current member whether the object or array that starts
// now gets a frame. No result means it is gathered whole. That also happens when a part has the
// wrong shape, such as an object for "stores", and Deliver then reports it once it has ended.
std::optional<StreamReader::Kind> StreamReader::PartFor(bool array) const {
  if (frames_.empty()) return array ? std::nullopt : std::optional(Kind::kRoot);
  const Frame& top = frames_.back();
  const std::string& key = top.key;
  const bool lists = key == fmt::kMessagesKey || key == fmt::kAssociatedKey;
  switch (top.kind) {
    case Kind::kRoot:
      if (array && key == fmt::kStoresKey) return Kind::kStores;
      break;
    case Kind::kStores:
      if (!array) return Kind::kStore;
      break;
    case Kind::kFolders:
      if (!array) return Kind::kFolder;
      break;
    // A store accepts what a folder does and the two views folders besides, and a folder accepts
    // what a views folder does and subfolders besides, so the cases fall through from the widest
    // to the narrowest. Members that do not belong were already refused in key().
    case Kind::kStore:
      if (!array && (key == fmt::kCommonViewsKey || key == fmt::kViewsKey)) return Kind::kViews;
      [[fallthrough]];
    case Kind::kFolder:
      if (array && key == fmt::kFoldersKey) return Kind::kFolders;
      [[fallthrough]];
    case Kind::kViews:
      if (array && lists) return Kind::kMessages;
      break;
    case Kind::kMessages:
      break;
  }
  return std::nullopt;
}

// Opens a frame for a part and, for stores and folders, creates the object it fills. Everything
// else is inherited from the parent frame first and then changed by kind, so a message list knows
// its store, its folder and whether it lies in a views folder.
bool StreamReader::Push(Kind kind) {
  if (frames_.empty()) {
    static const JsonPlace top;
    frames_.emplace_back(kind, top);
    return true;
  }
  Frame& parent = frames_.back();
  const bool inArray = parent.kind == Kind::kStores || parent.kind == Kind::kFolders ||
                       parent.kind == Kind::kMessages;
  // Counts the element as it starts. Elements that get no frame are counted in Deliver or
  // TakeMessage instead, so places and indices always match the position in the array.
  const size_t index = inArray ? parent.next++ : 0;
  Frame& frame = inArray ? frames_.emplace_back(kind, parent.place.At(index))
                         : frames_.emplace_back(kind, parent.place.At(parent.key));
  frame.index = index;
  frame.store = parent.store;
  frame.folder = parent.folder;
  frame.depth = parent.depth;
  frame.special = parent.special;
  switch (kind) {
    case Kind::kStore:
      // The pointer stays good although `stores` may reallocate when it grows: the next store is
      // added only after the frames of this one have closed.
      frame.store = &profile_->stores.emplace_back();
      frame.folder = &frame.store->top;
      break;
    case Kind::kFolder:
      // The same holds for folders: a sibling is added after this folder and all below it have
      // closed, and adding children does not move this folder itself.
      frame.folder = &parent.folder->folders.emplace_back();
      frame.depth = parent.depth + 1;
      // Folders directly in the store's top have depth 1, so 256 levels are accepted and the next
      // one is refused before anything inside it is read.
      if (frame.depth > fmt::kMaxDepth) {
        return Fail(frame.place,
                    "folders nest deeper than " + std::to_string(fmt::kMaxDepth) + " levels");
      }
      break;
    case Kind::kViews:
      frame.special = parent.key == fmt::kCommonViewsKey ? MessagePlace::Folder::kCommonViews
                                                         : MessagePlace::Folder::kViews;
      frame.folder =
          parent.key == fmt::kCommonViewsKey ? &parent.store->commonViews : &parent.store->views;
      break;
    case Kind::kMessages:
      frame.associated = parent.key == fmt::kAssociatedKey;
      break;
    default:
      break;
  }
  return true;
}

// While a value is being gathered every object and array goes into it, even one whose member name
// would otherwise mark a part, such as "messages". Frames are considered only outside a gathered
// value.
bool StreamReader::Open(bool array) {
  if (!capture_) {
    if (const auto kind = PartFor(array)) return Push(*kind);
    capture_ = array ? json::array() : json::object();
    captureStack_ = {&*capture_};
    captureKeys_ = {""};
    return true;
  }
  json* parent = captureStack_.back();
  json made = array ? json::array() : json::object();
  json* child = nullptr;
  if (parent->is_array()) {
    parent->push_back(std::move(made));
    child = &parent->back();
  } else {
    // The empty child is put in place first and filled through the pointer afterwards, so closing
    // it needs no copying. A repeated member of a gathered object replaces the earlier value.
    child = &((*parent)[captureKeys_.back()] = std::move(made));
  }
  captureStack_.push_back(child);
  captureKeys_.emplace_back();
  return true;
}

// Outside a gathered value a scalar is a complete value by itself and goes straight to the
// innermost frame.
bool StreamReader::Scalar(json value) {
  if (!capture_) return Deliver(std::move(value));
  json* parent = captureStack_.back();
  if (parent->is_array()) {
    parent->push_back(std::move(value));
  } else {
    (*parent)[captureKeys_.back()] = std::move(value);
  }
  return true;
}

// Remembers the member name for the value that follows. Names inside gathered values are left for
// the Reader to check; names of followed parts are checked here, before their value is read, so a
// misspelled member stops the reading at once.
bool StreamReader::key(string_t& key) {
  if (capture_) {
    captureKeys_.back() = std::move(key);
    return true;
  }
  Frame& frame = frames_.back();
  // A frame is there whenever this is reached: an object at the top opens the root frame, and one
  // that gets no frame is gathered.
  frame.key = std::move(key);
  const JsonPlace at = frame.place.At(frame.key);
  // Parts read event by event cannot take a second value of the same member.
  if (!frame.keys.insert(frame.key).second) return Fail(at, "the member is given twice");
  const auto allowed = [&](std::initializer_list<const char*> names, const char* what) {
    for (const char* name : names) {
      if (frame.key == name) return true;
    }
    return Fail(at, std::string("unknown member of ") + what);
  };
  switch (frame.kind) {
    case Kind::kRoot:
      return allowed({fmt::kVersionKey, fmt::kProfileKey, fmt::kStoresKey, fmt::kAddressBookKey,
                      fmt::kFormsKey},
                     "a store description");
    case Kind::kStore:
      return allowed({fmt::kNameKey, fmt::kDefaultKey, fmt::kMessagesKey, fmt::kAssociatedKey,
                      fmt::kFormsKey, fmt::kFoldersKey, fmt::kCommonViewsKey, fmt::kViewsKey},
                     "a store");
    case Kind::kFolder:
      return allowed({fmt::kNameKey, fmt::kPropertiesKey, fmt::kMessagesKey, fmt::kAssociatedKey,
                      fmt::kFormsKey, fmt::kFoldersKey},
                     "a folder");
    case Kind::kViews:
      return allowed({fmt::kMessagesKey, fmt::kAssociatedKey}, "a views folder");
    // The remaining kinds are arrays, for which the parser reports no member names.
    default:
      return true;
  }
}

// Ends whatever is innermost: an object or array inside a gathered value, the gathered value
// itself, or a frame.
bool StreamReader::Close() {
  if (capture_) {
    captureStack_.pop_back();
    captureKeys_.pop_back();
    if (!captureStack_.empty()) return true;
    // The value is moved out and the capture emptied before delivery, because a capture that is
    // still set would swallow the events that follow.
    json value = std::move(*capture_);
    capture_.reset();
    return Deliver(std::move(value));
  }
  // The frame is taken off before its final checks. Its place refers to the parent frame, which is
  // still in the deque.
  const Frame frame = std::move(frames_.back());
  frames_.pop_back();
  return EndFrame(frame);
}

// Takes a value that is complete, either a scalar or a gathered one, and gives it to the code for
// the current member. A part that should have had a frame arrives here only when its shape was
// wrong, so those cases end in a fault.
bool StreamReader::Deliver(json value) {
  // No frame is open when the top of the text is an array or a scalar, as only an object opens the
  // root frame.
  if (frames_.empty()) return Fail(JsonPlace(), "expected a store description");
  Frame& frame = frames_.back();
  const std::string& key = frame.key;
  const JsonPlace at = frame.place.At(key);
  // A part that is followed event by event, given as a value of another kind.
  const auto expectedArray = [&] { return Fail(at, "expected an array"); };
  // ReadForms and ReadProperties look their member up by name and add that name to the place
  // themselves. The value is therefore wrapped in an object with this one member, and they are
  // given the place of the frame rather than `at`, which would name the member twice.
  const auto holder = [&](json item) {
    json object = json::object();
    object[key] = std::move(item);
    return object;
  };
  switch (frame.kind) {
    case Kind::kRoot:
      if (key == fmt::kVersionKey) {
        // The number must be written as an integer; 1.0 is refused like any other version.
        if (!value.is_number_integer() || value.get<int64_t>() != fmt::kVersion) {
          return Fail(at, "this program reads version " + std::to_string(fmt::kVersion));
        }
        version_ = true;
        return true;
      }
      if (key == fmt::kProfileKey) return reader_.ReadSettings(value, at, profile_);
      if (key == fmt::kAddressBookKey) {
        return reader_.ReadAddressBook(value, at, &profile_->addressBook);
      }
      if (key == fmt::kFormsKey)
        return reader_.ReadForms(holder(std::move(value)), frame.place, &profile_->forms);
      // key() lets five members through, and the four others are handled above, so this is
      // "stores" given as something other than an array.
      return expectedArray();
    case Kind::kStores: {
      // Stores that are objects get a frame, so an element that arrives here is of another kind.
      // The folders below work the same way.
      const JsonPlace element = frame.place.At(frame.next++);
      return Fail(element, "expected a store");
    }
    case Kind::kFolders: {
      const JsonPlace element = frame.place.At(frame.next++);
      return Fail(element, "expected a folder");
    }
    // Messages are always gathered, so each element of the list comes here, scalars included;
    // ReadMessage refuses those that are not objects.
    case Kind::kMessages:
      return TakeMessage(frame, std::move(value));
    case Kind::kStore:
    case Kind::kFolder:
      if (key == fmt::kNameKey) {
        if (!value.is_string()) return Fail(at, "expected a text");
        (frame.kind == Kind::kStore ? frame.store->name : frame.folder->name) =
            value.get<std::string>();
        return true;
      }
      if (key == fmt::kDefaultKey) {
        if (!value.is_boolean()) return Fail(at, "expected true or false");
        frame.store->isDefault = value.get<bool>();
        return true;
      }
      if (key == fmt::kPropertiesKey) {
        return reader_.ReadProperties(holder(std::move(value)), frame.place, ObjectKind::kFolder,
                                      false, &frame.folder->properties);
      }
      if (key == fmt::kFormsKey) {
        return reader_.ReadForms(holder(std::move(value)), frame.place, &frame.folder->forms);
      }
      if (key == fmt::kCommonViewsKey || key == fmt::kViewsKey) {
        return Fail(at, "expected a views folder");
      }
      // What is left is "messages", "associated" or "folders" with a value that is not an array.
      return expectedArray();
    case Kind::kViews:
      return expectedArray();
  }
  return true;
}

// Reads one message and passes it on before the parser goes further, so with a sink only one
// message is held at a time. The sink may therefore already have taken messages of a description
// that is refused later, for example at the end of the store for a reference to a folder that does
// not exist.
bool StreamReader::TakeMessage(Frame& list, json value) {
  const size_t index = list.next++;
  const JsonPlace where = list.place.At(index);
  Message message;
  if (!reader_.ReadMessage(value, where, &message)) return false;
  value = nullptr;  // the message is read: its text goes before it is written
  // For a list in a views folder, `folder` points to that views folder of the store, so the choice
  // of list is the same everywhere.
  std::vector<Message>& kept = list.associated ? list.folder->associated : list.folder->messages;
  if (sink_ == nullptr) {
    kept.push_back(std::move(message));
    return true;
  }
  MessagePlace place{0, list.special, {}, list.associated, index, where};
  // Walks from the outermost frame inward, so the indices form the path from the store's top. A
  // message in the third subfolder of the first folder of the second store has store 1 and folder
  // {0, 2}.
  for (const Frame& frame : frames_) {
    if (frame.kind == Kind::kStore) place.store = frame.index;
    if (frame.kind == Kind::kFolder) place.folder.push_back(frame.index);
  }
  if (sink_->Take(place, std::move(message), &sinkError_)) return true;
  // Tells ReadStoreJson to report sinkError_, since the Reader has no fault to show in this case.
  sinkFailed_ = true;
  return false;
}

// Runs when a "folders" array ends, because the members of a folder may come in any order and its
// name is certain only once it has closed. Names are compared byte for byte, so "Inbox" and
// "inbox" may stand side by side.
bool StreamReader::CheckFolderNames(const Frame& list) {
  std::set<std::string> names;
  const std::vector<Folder>& folders = list.folder->folders;
  for (size_t i = 0; i < folders.size(); ++i) {
    if (!names.insert(folders[i].name).second) {
      const JsonPlace at = list.place.At(i);
      return Fail(at.At(fmt::kNameKey),
                  "two folders of the same parent are named " + Quoted(folders[i].name));
    }
  }
  return true;
}

// Every folder path of a store's tree: names below the top joined with "@" ("" is the top).
std::set<std::string> FolderPaths(const Folder& top) {
  std::set<std::string> paths = {""};
  std::vector<std::pair<const Folder*, std::string>> pending = {{&top, ""}};
  // A list of pending folders takes the place of recursion. The pointers in it remain valid
  // because the tree does not change during the walk.
  while (!pending.empty()) {
    auto [folder, path] = std::move(pending.back());
    pending.pop_back();
    for (const auto& child : folder->folders) {
      std::string childPath = path.empty() ? child.name : path + "@" + child.name;
      paths.insert(childPath);
      pending.emplace_back(&child, std::move(childPath));
    }
  }
  return paths;
}

// Checks what can be known only when the store is complete: its name, wherever it stood among the
// members, and the folder references collected from its folders and messages.
bool StreamReader::EndStore(const Frame& frame) {
  const Store& store = *frame.store;
  // The set of members read tells a missing name from an empty one, which gets its own message at
  // the member.
  if (frame.keys.count(fmt::kNameKey) == 0) return Fail(frame.place, "missing \"name\"");
  const JsonPlace name = frame.place.At(fmt::kNameKey);
  if (store.name.empty()) return Fail(name, "a store name cannot be empty");
  if (store.name.find('@') != std::string::npos) {
    return Fail(name,
                "a store name cannot hold \"@\", which separates the components of table "
                "paths");
  }
  if (!reader_.CheckFolderReferences(FolderPaths(store.top))) return false;
  // The name is entered when the store ends, so of two equal names the fault is reported at the
  // later store.
  if (!storeNames_.insert(store.name).second) {
    return Fail(name, "two stores are named " + Quoted(store.name));
  }
  if (store.isDefault) ++defaults_;
  return true;
}

// The final checks of a part, made once all its members are known. Views folders and message lists
// need none.
bool StreamReader::EndFrame(const Frame& frame) {
  switch (frame.kind) {
    case Kind::kRoot:
      if (!version_) return Fail(frame.place, "missing \"version\"");
      // A description without stores is accepted and needs no default. With stores, the count
      // catches both no default and more than one.
      if (!profile_->stores.empty() && defaults_ != 1) {
        return Fail(frame.place.At(fmt::kStoresKey),
                    "exactly one store is marked \"default\": true");
      }
      return true;
    case Kind::kStore:
      return EndStore(frame);
    case Kind::kFolders:
      return CheckFolderNames(frame);
    case Kind::kFolder: {
      if (frame.keys.count(fmt::kNameKey) == 0) return Fail(frame.place, "missing \"name\"");
      const JsonPlace name = frame.place.At(fmt::kNameKey);
      if (frame.folder->name.empty()) return Fail(name, "a folder name cannot be empty");
      if (frame.folder->name.find('@') != std::string::npos) {
        return Fail(name,
                    "a folder name cannot hold \"@\", which separates the components of "
                    "table paths");
      }
      return true;
    }
    default:
      return true;
  }
}

// Line and column (from 1) of byte `offset` of what `in` read from its start.
std::string Position(std::istream& in, size_t offset) {
  // The parser may have reached the end of the stream, and seeking fails while the failure state
  // is set.
  in.clear();
  in.seekg(0);
  size_t line = 1;
  size_t column = 1;
  char c = 0;
  for (size_t i = 0; i < offset && in.get(c); ++i) {
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

// Fills a local profile and moves it to *out only on success, so a failed call leaves *out as it
// was. *error is written only on failure. With a sink the resulting profile has no messages in it.
bool ReadStoreJson(std::istream& in, Profile* out, MessageSink* sink, std::string* error) {
  Profile profile;
  StreamReader reader(&profile, sink);
  if (json::sax_parse(in, &reader)) {
    *out = std::move(profile);
    return true;
  }
  // A fault of the sink is looked at first and its text is passed on unchanged. The parser's own
  // faults come next, and what remains is a fault of the content recorded by the Reader.
  if (reader.sinkFailed()) {
    *error = reader.sinkError();
  } else if (reader.syntaxFailed() && reader.inSyntax()) {
    // The library's message names the token it expected; the position is given our way.
    std::string what = reader.syntaxError();
    // The library puts its own identifier and position in front of the description of the fault;
    // keeping what follows the last ": " drops them.
    const size_t colon = what.rfind(": ");
    if (colon != std::string::npos) what = what.substr(colon + 2);
    const size_t byte = reader.syntaxByte();
    *error = fmt::QuoteControls(Position(in, byte == 0 ? 0 : byte - 1) + ": " + what);
  } else if (reader.syntaxFailed()) {
    *error = fmt::QuoteControls("unreadable JSON: " + reader.syntaxError());
  } else {
    // Names and texts of the description may hold control characters; the message stays one
    // line.
    *error = fmt::QuoteControls(reader.error());
  }
  return false;
}

// Without a sink, so the messages are kept in the profile. The text is copied into a stream, which
// can be read again to find the position of a fault.
bool ReadStoreJson(std::string_view text, Profile* out, std::string* error) {
  std::istringstream in{std::string(text)};
  return ReadStoreJson(in, out, nullptr, error);
}

// Reads one property value given outside a description, by the same rules as those inside one.
// *out changes only on success.
bool ReadPropertyValueJson(const json& value, ULONG type, Value* out, std::string* error) {
  Reader reader;
  Value read;
  if (!reader.ReadLoneValue(value, type, &read)) {
    // The lone value is the top of what was given: drop the "/: " of the place.
    std::string what = reader.error();
    *error = fmt::QuoteControls(what.rfind("/: ", 0) == 0 ? what.substr(3) : what);
    return false;
  }
  // A reference is a path within the store that holds it, and a lone value has no store to look it
  // up in. For multi-valued types ReadValue has already refused it.
  if (read.folder) {
    *error = "a folder reference stands only in a store description";
    return false;
  }
  *out = std::move(read);
  return true;
}

}  // namespace qv::store
