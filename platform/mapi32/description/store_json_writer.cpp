#include "description/store_json_writer.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "description/property_names.h"
#include "description/store_json_format.h"

namespace qv::store {
namespace {

using nlohmann::json;
namespace fmt = json_format;

json BinaryJson(const Value& value) {
  json out = json::object();
  if (value.folder) {
    out[fmt::kFolderKey] = value.folder->path;
    if (value.folder->form == FolderReference::Form::kEntryIdWithoutFlags) {
      out[fmt::kFormKey] = fmt::kFormWithoutFlags;
    } else if (value.folder->form == FolderReference::Form::kRecordKeyAndEntryId) {
      out[fmt::kFormKey] = fmt::kFormRecordKey;
    }
  } else if (fmt::IsPlainText(value.bytes)) {
    out[fmt::kTextKey] = value.bytes;
  } else {
    out[fmt::kBase64Key] = fmt::Base64FromBytes(value.bytes);
  }
  return out;
}

json ScalarJson(const Value& value, ULONG type) {
  switch (type) {
    case PT_I2:
    case PT_LONG:
    case PT_I8:
    case PT_CURRENCY: return value.integer;
    case PT_BOOLEAN: return value.integer != 0;
    case PT_R4:
    case PT_DOUBLE:
    case PT_APPTIME: return value.real;
    case PT_SYSTIME: return fmt::TimeTextFromTicks(value.integer);
    case PT_STRING8:
    case PT_UNICODE: return value.bytes;
    case PT_CLSID: {
      GUID guid{};
      std::copy_n(value.bytes.data(), std::min(value.bytes.size(), sizeof guid),
                  reinterpret_cast<char*>(&guid));
      return GuidText(guid);
    }
    case PT_BINARY: return BinaryJson(value);
    default: return nullptr;
  }
}

json ValueJson(const Value& value) {
  if ((value.type & MV_FLAG) == 0) return ScalarJson(value, value.type);
  json array = json::array();
  for (const auto& element : value.values) array.push_back(ScalarJson(element, value.type & ~MV_FLAG));
  return array;
}

// Text by which named properties are ordered: set, then names before numbers.
std::string NameOrder(const PropertyName& name) {
  char id[16];
  std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(name.id));
  return PropertySetText(name.set) + (name.kind == MNID_STRING ? "\x01" + name.name
                                                                : std::string("\x02") + id);
}

// Adds "properties" and "named" members for `properties` to `object`, leaving out empty ones.
void AddProperties(const std::vector<Property>& properties, json& object) {
  json tagged = json::object();
  std::vector<const Property*> named;
  for (const auto& property : properties) {
    if (property.named) {
      named.push_back(&property);
    } else {
      tagged[TagText(property.tag)] = ValueJson(property.value);
    }
  }
  if (!tagged.empty()) object[fmt::kPropertiesKey] = std::move(tagged);
  if (named.empty()) return;
  std::sort(named.begin(), named.end(), [](const Property* a, const Property* b) {
    return NameOrder(*a->named) < NameOrder(*b->named);
  });
  json array = json::array();
  for (const Property* property : named) {
    json item;
    item[fmt::kSetKey] = PropertySetText(property->named->set);
    if (property->named->kind == MNID_STRING) {
      item[fmt::kNameKey] = property->named->name;
    } else {
      item[fmt::kIdKey] = property->named->id;
    }
    item[fmt::kTypeKey] = std::string(TypeName(property->value.type));
    item[fmt::kValueKey] = ValueJson(property->value);
    array.push_back(std::move(item));
  }
  object[fmt::kNamedKey] = std::move(array);
}

json ObjectJson(const std::vector<Property>& properties) {
  json object = json::object();
  AddProperties(properties, object);
  return object;
}

json MessageJson(const Message& message) {
  json object = ObjectJson(message.properties);
  if (!message.recipients.empty()) {
    json array = json::array();
    for (const auto& recipient : message.recipients) array.push_back(ObjectJson(recipient.properties));
    object[fmt::kRecipientsKey] = std::move(array);
  }
  if (!message.attachments.empty()) {
    json array = json::array();
    for (const auto& attachment : message.attachments) {
      array.push_back(ObjectJson(attachment.properties));
    }
    object[fmt::kAttachmentsKey] = std::move(array);
  }
  return object;
}

void AddMessages(const std::vector<Message>& messages, const char* key, json& object) {
  if (messages.empty()) return;
  json array = json::array();
  for (const auto& message : messages) array.push_back(MessageJson(message));
  object[key] = std::move(array);
}

void AddForms(const std::vector<forms::FormDefinition>& list, json& object) {
  if (list.empty()) return;
  json array = json::array();
  for (const auto& form : list) array.push_back(forms::WriteFormDefinition(form));
  object[fmt::kFormsKey] = std::move(array);
}

void AddFolderContents(const Folder& folder, json& object) {
  AddMessages(folder.messages, fmt::kMessagesKey, object);
  AddMessages(folder.associated, fmt::kAssociatedKey, object);
  AddForms(folder.forms, object);
  if (folder.folders.empty()) return;
  json array = json::array();
  for (const auto& child : folder.folders) {
    json item = ObjectJson(child.properties);
    item[fmt::kNameKey] = child.name;
    AddFolderContents(child, item);
    array.push_back(std::move(item));
  }
  object[fmt::kFoldersKey] = std::move(array);
}

json StoreJson(const Store& store) {
  json object = json::object();
  object[fmt::kNameKey] = store.name;
  if (store.isDefault) object[fmt::kDefaultKey] = true;
  AddFolderContents(store.top, object);
  for (const auto& [key, folder] : {std::pair{fmt::kCommonViewsKey, &store.commonViews},
                                    std::pair{fmt::kViewsKey, &store.views}}) {
    json special = json::object();
    AddMessages(folder->messages, fmt::kMessagesKey, special);
    AddMessages(folder->associated, fmt::kAssociatedKey, special);
    if (!special.empty()) object[key] = std::move(special);
  }
  return object;
}

json EntryJson(const AddressBookEntry& entry) {
  json object = ObjectJson(entry.properties);
  object[fmt::kTypeKey] =
      entry.kind == AddressBookEntry::Kind::kDistList ? fmt::kListType : fmt::kUserType;
  if (!entry.id.empty()) object[fmt::kIdKey] = entry.id;
  if (entry.kind == AddressBookEntry::Kind::kDistList) object[fmt::kMembersKey] = entry.members;
  return object;
}

json ContainerJson(const AddressBookContainer& container) {
  json object = ObjectJson(container.properties);
  object[fmt::kNameKey] = container.name;
  if (!container.entries.empty()) {
    json array = json::array();
    for (const auto& entry : container.entries) array.push_back(EntryJson(entry));
    object[fmt::kEntriesKey] = std::move(array);
  }
  if (!container.containers.empty()) {
    json array = json::array();
    for (const auto& child : container.containers) array.push_back(ContainerJson(child));
    object[fmt::kContainersKey] = std::move(array);
  }
  return object;
}

}  // namespace

std::string WriteStoreJson(const Profile& profile) {
  json root = json::object();
  root[fmt::kVersionKey] = fmt::kVersion;
  json settings = json::object();
  if (!profile.name.empty()) settings[fmt::kNameKey] = profile.name;
  if (!profile.identityName.empty()) settings[fmt::kIdentityNameKey] = profile.identityName;
  if (!profile.identityAddress.empty()) settings[fmt::kIdentityAddressKey] = profile.identityAddress;
  if (!settings.empty()) root[fmt::kProfileKey] = std::move(settings);
  json stores = json::array();
  for (const auto& store : profile.stores) stores.push_back(StoreJson(store));
  if (!stores.empty()) root[fmt::kStoresKey] = std::move(stores);
  const AddressBook& book = profile.addressBook;
  if (!book.containers.empty() || !book.searchPath.empty()) {
    json object = json::object();
    json containers = json::array();
    for (const auto& container : book.containers) containers.push_back(ContainerJson(container));
    if (!containers.empty()) object[fmt::kContainersKey] = std::move(containers);
    if (!book.searchPath.empty()) object[fmt::kSearchPathKey] = book.searchPath;
    root[fmt::kAddressBookKey] = std::move(object);
  }
  AddForms(profile.forms, root);
  // Text that is not valid UTF-8 (8-bit text of another code page) is replaced rather than
  // refused, so that a dump of any store succeeds.
  return root.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace qv::store
