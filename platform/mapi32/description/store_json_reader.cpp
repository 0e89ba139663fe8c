// Sections: values by type; property objects and named properties; messages, folders and
// stores; the address book; checks across the description (default store, members, search
// path, folder references).
#include "description/store_json_reader.h"

#include <set>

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

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The JSON pointer of `target` inside `root`, found by walking the tree (for messages only).
std::string PointerTo(const json& root, const json* target) {
  std::vector<std::pair<const json*, std::string>> pending = {{&root, ""}};
  while (!pending.empty()) {
    auto [node, pointer] = std::move(pending.back());
    pending.pop_back();
    if (node == target) return pointer;
    if (node->is_object()) {
      for (auto it = node->begin(); it != node->end(); ++it) {
        pending.emplace_back(&*it, pointer + "/" + JsonPlace::PointerPart(it.key()));
      }
    } else if (node->is_array()) {
      for (size_t i = 0; i < node->size(); ++i) {
        pending.emplace_back(&(*node)[i], pointer + "/" + std::to_string(i));
      }
    }
  }
  return "";
}

class Reader {
 public:
  bool ReadProfile(const json& root, Profile* profile);
  bool ReadLoneValue(const json& value, ULONG type, Value* out) {
    return ReadValue(value, type, JsonPlace(), out);
  }
  const std::string& error() const { return error_; }

 private:
  bool Fail(const JsonPlace& where, const std::string& what) {
    return Fail(where.Text(), what);
  }
  bool Fail(const std::string& pointer, const std::string& what) {
    if (error_.empty()) error_ = (pointer.empty() ? std::string("/") : pointer) + ": " + what;
    return false;
  }

  bool CheckMembers(const json& object, const JsonPlace& where,
                    std::initializer_list<const char*> allowed, const char* what);
  bool ReadText(const json& object, const char* key, const JsonPlace& where, bool required,
                std::string* out);
  bool ReadArray(const json& object, const char* key, const JsonPlace& where,
                 const json** out);

  bool ReadScalar(const json& value, ULONG type, const JsonPlace& where, Value* out);
  bool ReadValue(const json& value, ULONG type, const JsonPlace& where, Value* out);
  bool ReadBinary(const json& value, const JsonPlace& where, Value* out);
  bool ReadProperties(const json& object, const JsonPlace& where, ObjectKind kind,
                      bool allowNamed, std::vector<Property>* out);
  bool ReadNamed(const json& array, const JsonPlace& where, std::vector<Property>* out);

  bool ReadMessage(const json& value, const JsonPlace& where, Message* out);
  bool ReadMessages(const json& object, const char* key, const JsonPlace& where,
                    std::vector<Message>* out);
  bool ReadForms(const json& object, const JsonPlace& where,
                 std::vector<forms::FormDefinition>* out);
  // `depth`: how deep the folder is below the store's top (the top is 0).
  bool ReadFolderContents(const json& value, const JsonPlace& where, Folder* out,
                          std::set<std::string>* paths, const std::string& path, size_t depth);
  bool ReadFolder(const json& value, const JsonPlace& where, Folder* out,
                  std::set<std::string>* paths, const std::string& parentPath, size_t depth);
  bool ReadSpecialFolder(const json& store, const char* key, const JsonPlace& where,
                         Folder* out);
  bool ReadStore(const json& value, const JsonPlace& where, Store* out);

  bool ReadEntry(const json& value, const JsonPlace& where, AddressBookEntry* out);
  bool ReadContainer(const json& value, const JsonPlace& where, AddressBookContainer* out,
                     const std::string& parentPath, size_t depth);
  bool ReadAddressBook(const json& value, const JsonPlace& where, AddressBook* out);

  bool CheckFolderReferences();
  bool CheckMemberLists();

  const json* root_ = nullptr;
  std::string error_;
  // Folder paths of the store being read, and the folder references seen in it with the value
  // of each (its place is found from the value only for a message).
  std::set<std::string> folderPaths_;
  std::vector<std::pair<std::string, const json*>> references_;
  // Address-book ids, lists' members with their values, container paths.
  std::set<std::string> entryIds_;
  std::vector<std::pair<std::string, const json*>> members_;
  std::set<std::string> containerPaths_;
};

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

bool Reader::ReadText(const json& object, const char* key, const JsonPlace& where,
                      bool required, std::string* out) {
  const auto it = object.find(key);
  if (it == object.end()) {
    return required ? Fail(where, "missing " + Quoted(key)) : true;
  }
  if (!it->is_string()) return Fail(where.At(key), "expected a text");
  *out = it->get<std::string>();
  return true;
}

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
  if (!value.is_object() || value.size() == 0) {
    return Fail(where, "expected {\"text\": ...}, {\"base64\": ...} or {\"folder\": ...}");
  }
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
    if (form == fmt::kFormWithoutFlags) {
      reference.form = FolderReference::Form::kEntryIdWithoutFlags;
    } else if (form == fmt::kFormRecordKey) {
      reference.form = FolderReference::Form::kRecordKeyAndEntryId;
    } else if (!form.empty()) {
      return Fail(where.At(fmt::kFormKey), "expected " + Quoted(fmt::kFormWithoutFlags) +
                                                " or " + Quoted(fmt::kFormRecordKey));
    }
    references_.emplace_back(reference.path, &value[fmt::kFolderKey]);
    out->folder = std::move(reference);
    return true;
  }
  return Fail(where, "expected {\"text\": ...}, {\"base64\": ...} or {\"folder\": ...}");
}

bool Reader::ReadScalar(const json& value, ULONG type, const JsonPlace& where, Value* out) {
  out->type = type;
  const auto integerIn = [&](int64_t low, int64_t high, const char* what) {
    if (!value.is_number_integer() ||
        (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(high)) ||
        value.get<int64_t>() < low || value.get<int64_t>() > high) {
      return Fail(where, std::string("expected ") + what + " for " +
                             std::string(TypeName(type)));
    }
    out->integer = value.get<int64_t>();
    return true;
  };
  switch (type) {
    case PT_I2: return integerIn(INT16_MIN, INT16_MAX, "a 16-bit integer");
    case PT_LONG: return integerIn(INT32_MIN, INT32_MAX, "a 32-bit integer");
    case PT_I8:
    case PT_CURRENCY: return integerIn(INT64_MIN, INT64_MAX, "a 64-bit integer");
    case PT_BOOLEAN:
      if (!value.is_boolean()) return Fail(where, "expected true or false for PT_BOOLEAN");
      out->integer = value.get<bool>() ? 1 : 0;
      return true;
    case PT_R4:
    case PT_DOUBLE:
    case PT_APPTIME:
      if (!value.is_number()) return Fail(where, "expected a number for " +
                                                     std::string(TypeName(type)));
      out->real = type == PT_R4 ? static_cast<double>(value.get<float>()) : value.get<double>();
      return true;
    case PT_SYSTIME: {
      if (!value.is_string()) return Fail(where, "expected a time text for PT_SYSTIME");
      const auto ticks = fmt::TicksFromTimeText(value.get<std::string>());
      if (!ticks) {
        return Fail(where, "not a time: " + Quoted(value.get<std::string>()) +
                               " (expected YYYY-MM-DDTHH:MM:SSZ)");
      }
      out->integer = *ticks;
      return true;
    }
    case PT_STRING8:
    case PT_UNICODE:
      if (!value.is_string()) return Fail(where, "expected a text for " +
                                                     std::string(TypeName(type)));
      out->bytes = value.get<std::string>();
      if (out->bytes.find('\0') != std::string::npos) {
        return Fail(where, "a text property cannot hold a NUL character");
      }
      return true;
    case PT_CLSID: {
      if (!value.is_string()) return Fail(where, "expected a GUID text for PT_CLSID");
      const auto guid = GuidFromText(value.get<std::string>());
      if (!guid) return Fail(where, "not a GUID: " + Quoted(value.get<std::string>()));
      out->bytes.assign(reinterpret_cast<const char*>(&*guid), sizeof(GUID));
      return true;
    }
    case PT_BINARY: return ReadBinary(value, where, out);
    default: return Fail(where, "a description cannot hold values of this property type");
  }
}

bool Reader::ReadValue(const json& value, ULONG type, const JsonPlace& where, Value* out) {
  if (!IsStorableType(type)) {
    return Fail(where, "a description cannot hold values of this property type");
  }
  if ((type & MV_FLAG) == 0) return ReadScalar(value, type, where, out);
  if (!value.is_array()) return Fail(where, "expected an array for " + std::string(TypeName(type)));
  out->type = type;
  for (size_t i = 0; i < value.size(); ++i) {
    Value element;
    if (!ReadScalar(value[i], type & ~MV_FLAG, where.At(i), &element)) return false;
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
      if (PROP_ID(*tag) >= MAPI_NAMED_PROP_FIRST) {
        return Fail(at, "a named property goes into \"named\" with its set and name");
      }
      if (fmt::IsComputedProperty(kind, *tag)) return Fail(at, "computed by the store; a description cannot set it");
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
    if (!allowNamed) return Fail(where.At(fmt::kNamedKey), "this object has no named properties");
    return ReadNamed(*named, where.At(fmt::kNamedKey), out);
  }
  return true;
}

bool Reader::ReadNamed(const json& array, const JsonPlace& where, std::vector<Property>* out) {
  for (size_t i = 0; i < array.size(); ++i) {
    const json& item = array[i];
    const JsonPlace at = where.At(i);
    if (!CheckMembers(item, at, {fmt::kSetKey, fmt::kNameKey, fmt::kIdKey, fmt::kTypeKey,
                                 fmt::kValueKey},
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
    if (hasName == item.contains(fmt::kIdKey)) {
      return Fail(at, "a named property has either \"name\" or \"id\"");
    }
    if (hasName) {
      name.kind = MNID_STRING;
      if (!ReadText(item, fmt::kNameKey, at, true, &name.name)) return false;
      if (name.name.empty()) return Fail(at.At(fmt::kNameKey), "empty property name");
    } else {
      const json& id = item[fmt::kIdKey];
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
    for (const auto& other : *out) {
      if (other.named && *other.named == name) return Fail(at, "the property is given twice");
    }
    if (!ReadValue(item[fmt::kValueKey], *type, at.At(fmt::kValueKey), &property.value)) {
      return false;
    }
    property.named = std::move(name);
    out->push_back(std::move(property));
  }
  return true;
}

// ---- Messages, folders, stores ------------------------------------------------------------------

bool Reader::ReadMessage(const json& value, const JsonPlace& where, Message* out) {
  if (!CheckMembers(value, where, {fmt::kPropertiesKey, fmt::kNamedKey, fmt::kRecipientsKey,
                                   fmt::kAttachmentsKey},
                    "a message")) {
    return false;
  }
  if (!ReadProperties(value, where, ObjectKind::kMessage, true, &out->properties)) return false;
  const json* recipients = nullptr;
  if (!ReadArray(value, fmt::kRecipientsKey, where, &recipients)) return false;
  for (size_t i = 0; recipients != nullptr && i < recipients->size(); ++i) {
    const JsonPlace at = where.At(fmt::kRecipientsKey, i);
    if (!CheckMembers((*recipients)[i], at, {fmt::kPropertiesKey}, "a recipient")) return false;
    Recipient recipient;
    if (!ReadProperties((*recipients)[i], at, ObjectKind::kRecipient, false,
                        &recipient.properties)) {
      return false;
    }
    for (const auto& property : recipient.properties) {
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

bool Reader::ReadMessages(const json& object, const char* key, const JsonPlace& where,
                          std::vector<Message>* out) {
  const json* messages = nullptr;
  if (!ReadArray(object, key, where, &messages)) return false;
  for (size_t i = 0; messages != nullptr && i < messages->size(); ++i) {
    Message message;
    if (!ReadMessage((*messages)[i], where.At(key, i), &message)) return false;
    out->push_back(std::move(message));
  }
  return true;
}

bool Reader::ReadForms(const json& object, const JsonPlace& where,
                       std::vector<forms::FormDefinition>* out) {
  const json* array = nullptr;
  if (!ReadArray(object, fmt::kFormsKey, where, &array)) return false;
  for (size_t i = 0; array != nullptr && i < array->size(); ++i) {
    forms::FormDefinition form;
    std::string error;
    // The form's own messages start with its place inside it; ours goes before.
    if (!forms::ReadFormDefinition((*array)[i], "", &form, &error)) {
      if (error_.empty()) error_ = where.At(fmt::kFormsKey, i).Text() + error;
      return false;
    }
    for (const auto& other : *out) {
      if (forms::SameMessageClass(other.messageClass, form.messageClass)) {
        const JsonPlace at = where.At(fmt::kFormsKey, i);
        return Fail(at.At("messageClass"),
                    "a registry holds one form per message class");
      }
    }
    out->push_back(std::move(form));
  }
  return true;
}

bool Reader::ReadFolderContents(const json& value, const JsonPlace& where, Folder* out,
                                std::set<std::string>* paths, const std::string& path,
                                size_t depth) {
  if (!ReadMessages(value, fmt::kMessagesKey, where, &out->messages) ||
      !ReadMessages(value, fmt::kAssociatedKey, where, &out->associated) ||
      !ReadForms(value, where, &out->forms)) {
    return false;
  }
  const json* folders = nullptr;
  if (!ReadArray(value, fmt::kFoldersKey, where, &folders)) return false;
  std::set<std::string> names;
  for (size_t i = 0; folders != nullptr && i < folders->size(); ++i) {
    Folder folder;
    const JsonPlace at = where.At(fmt::kFoldersKey, i);
    if (!ReadFolder((*folders)[i], at, &folder, paths, path, depth + 1)) return false;
    if (!names.insert(folder.name).second) {
      return Fail(at.At(fmt::kNameKey), "two folders of the same parent are named " +
                                             Quoted(folder.name));
    }
    out->folders.push_back(std::move(folder));
  }
  return true;
}

bool Reader::ReadFolder(const json& value, const JsonPlace& where, Folder* out,
                        std::set<std::string>* paths, const std::string& parentPath,
                        size_t depth) {
  if (depth > fmt::kMaxDepth) {
    return Fail(where, "folders nest deeper than " + std::to_string(fmt::kMaxDepth) + " levels");
  }
  if (!CheckMembers(value, where, {fmt::kNameKey, fmt::kPropertiesKey, fmt::kMessagesKey,
                                   fmt::kAssociatedKey, fmt::kFormsKey, fmt::kFoldersKey},
                    "a folder")) {
    return false;
  }
  if (!ReadText(value, fmt::kNameKey, where, true, &out->name)) return false;
  if (out->name.empty()) return Fail(where.At(fmt::kNameKey), "a folder name cannot be empty");
  if (out->name.find('@') != std::string::npos) {
    return Fail(where.At(fmt::kNameKey), "a folder name cannot hold \"@\", which separates the "
                                          "components of table paths");
  }
  const std::string path = parentPath.empty() ? out->name : parentPath + "@" + out->name;
  paths->insert(path);
  return ReadProperties(value, where, ObjectKind::kFolder, false, &out->properties) &&
         ReadFolderContents(value, where, out, paths, path, depth);
}

bool Reader::ReadSpecialFolder(const json& store, const char* key, const JsonPlace& where,
                               Folder* out) {
  const auto it = store.find(key);
  if (it == store.end()) return true;
  const JsonPlace at = where.At(key);
  if (!CheckMembers(*it, at, {fmt::kMessagesKey, fmt::kAssociatedKey}, "a views folder")) {
    return false;
  }
  return ReadMessages(*it, fmt::kMessagesKey, at, &out->messages) &&
         ReadMessages(*it, fmt::kAssociatedKey, at, &out->associated);
}

bool Reader::ReadStore(const json& value, const JsonPlace& where, Store* out) {
  if (!CheckMembers(value, where, {fmt::kNameKey, fmt::kDefaultKey, fmt::kMessagesKey,
                                   fmt::kAssociatedKey, fmt::kFormsKey, fmt::kFoldersKey,
                                   fmt::kCommonViewsKey, fmt::kViewsKey},
                    "a store")) {
    return false;
  }
  if (!ReadText(value, fmt::kNameKey, where, true, &out->name)) return false;
  if (out->name.empty()) return Fail(where.At(fmt::kNameKey), "a store name cannot be empty");
  if (out->name.find('@') != std::string::npos) {
    return Fail(where.At(fmt::kNameKey), "a store name cannot hold \"@\", which separates the "
                                          "components of table paths");
  }
  const auto isDefault = value.find(fmt::kDefaultKey);
  if (isDefault != value.end()) {
    if (!isDefault->is_boolean()) return Fail(where.At(fmt::kDefaultKey), "expected true or false");
    out->isDefault = isDefault->get<bool>();
  }
  folderPaths_.clear();
  references_.clear();
  folderPaths_.insert("");
  return ReadFolderContents(value, where, &out->top, &folderPaths_, "", 0) &&
         ReadSpecialFolder(value, fmt::kCommonViewsKey, where, &out->commonViews) &&
         ReadSpecialFolder(value, fmt::kViewsKey, where, &out->views) &&
         CheckFolderReferences();
}

bool Reader::CheckFolderReferences() {
  for (const auto& [path, at] : references_) {
    if (folderPaths_.count(path) == 0) {
      return Fail(PointerTo(*root_, at), "no folder " + Quoted(path) + " in this store");
    }
  }
  return true;
}

// ---- Address book -------------------------------------------------------------------------------

bool Reader::ReadEntry(const json& value, const JsonPlace& where, AddressBookEntry* out) {
  if (!CheckMembers(value, where, {fmt::kTypeKey, fmt::kIdKey, fmt::kPropertiesKey,
                                   fmt::kMembersKey},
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
  if (!out->id.empty() && !entryIds_.insert(out->id).second) {
    return Fail(where.At(fmt::kIdKey), "two entries have the id " + Quoted(out->id));
  }
  if (!ReadProperties(value, where, ObjectKind::kEntry, false, &out->properties)) return false;
  bool named = false;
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
    members_.emplace_back(out->members.back(), &(*members)[i]);
  }
  return true;
}

bool Reader::ReadContainer(const json& value, const JsonPlace& where, AddressBookContainer* out,
                           const std::string& parentPath, size_t depth) {
  if (depth > fmt::kMaxDepth) {
    return Fail(where, "containers nest deeper than " + std::to_string(fmt::kMaxDepth) +
                           " levels");
  }
  if (!CheckMembers(value, where, {fmt::kNameKey, fmt::kPropertiesKey, fmt::kEntriesKey,
                                   fmt::kContainersKey},
                    "an address-book container")) {
    return false;
  }
  if (!ReadText(value, fmt::kNameKey, where, true, &out->name)) return false;
  if (out->name.empty()) return Fail(where.At(fmt::kNameKey), "a container name cannot be empty");
  if (out->name.find('@') != std::string::npos) {
    return Fail(where.At(fmt::kNameKey), "a container name cannot hold \"@\", which separates "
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
    if (!names.insert(child.name).second) {
      return Fail(at.At(fmt::kNameKey), "two containers of the same parent are named " +
                                             Quoted(child.name));
    }
    out->containers.push_back(std::move(child));
  }
  return true;
}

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
    if (containerPaths_.count(path) == 0) return Fail(at, "no container " + Quoted(path));
    out->searchPath.push_back(path);
  }
  return CheckMemberLists();
}

bool Reader::CheckMemberLists() {
  for (const auto& [id, at] : members_) {
    if (entryIds_.count(id) == 0) {
      return Fail(PointerTo(*root_, at), "no entry has the id " + Quoted(id));
    }
  }
  return true;
}

// ---- The profile --------------------------------------------------------------------------------

bool Reader::ReadProfile(const json& root, Profile* profile) {
  root_ = &root;
  const JsonPlace top;
  if (!CheckMembers(root, top, {fmt::kVersionKey, fmt::kProfileKey, fmt::kStoresKey,
                               fmt::kAddressBookKey, fmt::kFormsKey},
                    "a store description")) {
    return false;
  }
  const auto version = root.find(fmt::kVersionKey);
  if (version == root.end()) return Fail("", "missing \"version\"");
  if (!version->is_number_integer() || version->get<int64_t>() != fmt::kVersion) {
    return Fail(top.At(fmt::kVersionKey),
                "this program reads version " + std::to_string(fmt::kVersion));
  }
  const auto settings = root.find(fmt::kProfileKey);
  if (settings != root.end()) {
    const JsonPlace at = top.At(fmt::kProfileKey);
    if (!CheckMembers(*settings, at, {fmt::kNameKey, fmt::kIdentityNameKey,
                                      fmt::kIdentityAddressKey},
                      "the profile settings") ||
        !ReadText(*settings, fmt::kNameKey, at, false, &profile->name) ||
        !ReadText(*settings, fmt::kIdentityNameKey, at, false, &profile->identityName) ||
        !ReadText(*settings, fmt::kIdentityAddressKey, at, false, &profile->identityAddress)) {
      return false;
    }
  }
  const json* stores = nullptr;
  if (!ReadArray(root, fmt::kStoresKey, top, &stores)) return false;
  std::set<std::string> names;
  int defaults = 0;
  for (size_t i = 0; stores != nullptr && i < stores->size(); ++i) {
    Store store;
    const JsonPlace at = top.At(fmt::kStoresKey, i);
    if (!ReadStore((*stores)[i], at, &store)) return false;
    if (!names.insert(store.name).second) {
      return Fail(at.At(fmt::kNameKey), "two stores are named " + Quoted(store.name));
    }
    if (store.isDefault) ++defaults;
    profile->stores.push_back(std::move(store));
  }
  if (!profile->stores.empty() && defaults != 1) {
    return Fail(top.At(fmt::kStoresKey), "exactly one store is marked \"default\": true");
  }
  const auto addressBook = root.find(fmt::kAddressBookKey);
  if (addressBook != root.end() &&
      !ReadAddressBook(*addressBook, top.At(fmt::kAddressBookKey), &profile->addressBook)) {
    return false;
  }
  return ReadForms(root, top, &profile->forms);
}

// Line and column (from 1) of byte `offset` of `text`.
std::string Position(std::string_view text, size_t offset) {
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

bool ReadStoreJson(std::string_view text, Profile* out, std::string* error) {
  json root;
  try {
    root = json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    // The library's message names the token it expected; the position is given our way.
    std::string what = e.what();
    const size_t colon = what.rfind(": ");
    if (colon != std::string::npos) what = what.substr(colon + 2);
    *error = fmt::QuoteControls(Position(text, e.byte == 0 ? 0 : e.byte - 1) + ": " + what);
    return false;
  } catch (const json::exception& e) {
    // A well-formed text the library still cannot hold, such as a number beyond a double.
    *error = fmt::QuoteControls(std::string("unreadable JSON: ") + e.what());
    return false;
  }
  Reader reader;
  Profile profile;
  if (!reader.ReadProfile(root, &profile)) {
    // Names and texts of the description may hold control characters; the message stays one line.
    *error = fmt::QuoteControls(reader.error());
    return false;
  }
  *out = std::move(profile);
  return true;
}

bool ReadPropertyValueJson(const json& value, ULONG type, Value* out, std::string* error) {
  Reader reader;
  Value read;
  if (!reader.ReadLoneValue(value, type, &read)) {
    // The lone value is the top of what was given: drop the "/: " of the place.
    std::string what = reader.error();
    *error = fmt::QuoteControls(what.rfind("/: ", 0) == 0 ? what.substr(3) : what);
    return false;
  }
  if (read.folder) {
    *error = "a folder reference stands only in a store description";
    return false;
  }
  *out = std::move(read);
  return true;
}

}  // namespace qv::store
