/*
 * Turns a Profile into the JSON text of a store description. The functions in the unnamed
 * namespace build small parts in memory as json values (a property value, a message, the address
 * book), and StoreJsonWriter places them in objects and arrays that its calls open and close.
 * WriteStoreJson drives the writer from a complete Profile, but a caller can make the same calls
 * and hand over one message at a time. Members come out in the order of the calls, so these follow
 * the sorted order that a json object gives its own keys: within a store "associated", "default",
 * "folders", "messages", "name", "views".
 */
#include "description/store_json_writer.h"

#include <algorithm>
#include <sstream>

#include <nlohmann/json.hpp>

#include "description/property_names.h"
#include "description/store_json_format.h"

namespace qv::store {
namespace {

using nlohmann::json;
namespace fmt = json_format;

// A folder reference takes precedence: when one is set, value.bytes is not looked at. Otherwise
// the key itself, text or base64, tells how the bytes are written.
json BinaryJson(const Value& value) {
  json out = json::object();
  if (value.folder) {
    out[fmt::kFolderKey] = value.folder->path;
    // Only these two forms are spelled out; a reference of any other form gets its path alone.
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

// The type is passed in because elements of a multi-valued property are written with the type of
// the whole, not with their own.
json ScalarJson(const Value& value, ULONG type) {
  switch (type) {
    case PT_I2:
    case PT_LONG:
    case PT_I8:
    case PT_CURRENCY:
      return value.integer;
    case PT_BOOLEAN:
      return value.integer != 0;
    case PT_R4:
    case PT_DOUBLE:
    case PT_APPTIME:
      return value.real;
    case PT_SYSTIME:
      return fmt::TimeTextFromTicks(value.integer);
    case PT_STRING8:
    case PT_UNICODE:
      return value.bytes;
    case PT_CLSID: {
      // The GUID starts zeroed and at most its own size is copied, so a shorter value is filled up
      // with zeros and a longer one is cut rather than overrunning the struct.
      GUID guid{};
      std::copy_n(value.bytes.data(), std::min(value.bytes.size(), sizeof guid),
                  reinterpret_cast<char*>(&guid));
      return GuidText(guid);
    }
    case PT_BINARY:
      return BinaryJson(value);
    default:
      // A type not listed above becomes a JSON null.
      return nullptr;
  }
}

json ValueJson(const Value& value) {
  if ((value.type & MV_FLAG) == 0) return ScalarJson(value, value.type);
  json array = json::array();
  // Clearing MV_FLAG gives the element type: PT_MV_LONG (0x1003) becomes PT_LONG (0x0003). With no
  // elements the result is an empty array, not null.
  for (const auto& element : value.values)
    array.push_back(ScalarJson(element, value.type & ~MV_FLAG));
  return array;
}

// Text by which named properties are ordered: set, then names before numbers.
std::string NameOrder(const PropertyName& name) {
  char id[16];
  // Padding to eight digits makes text order equal number order: 0x20 gives "00000020" and sorts
  // before 0x100, "00000100", whereas unpadded "100" would sort before "20".
  std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(name.id));
  return PropertySetText(name.set) +
         (name.kind == MNID_STRING ? "\x01" + name.name : std::string("\x02") + id);
}

// Adds "properties" and "named" members for `properties` to `object`, leaving out empty ones.
void AddProperties(const std::vector<Property>& properties, json& object) {
  json tagged = json::object();
  // Pointers into `properties` avoid copying the values for the sort; they stay valid because the
  // vector is not changed here.
  std::vector<const Property*> named;
  for (const auto& property : properties) {
    if (property.named) {
      named.push_back(&property);
    } else {
      // The object is keyed by the tag's text and sorts itself, so the order in the vector does
      // not matter. If a tag occurs twice, the later value replaces the earlier.
      tagged[TagText(property.tag)] = ValueJson(property.value);
    }
  }
  if (!tagged.empty()) object[fmt::kPropertiesKey] = std::move(tagged);
  if (named.empty()) return;
  // An array keeps the order it is filled in, so it is sorted here to make the output independent
  // of the order in `properties`.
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
    // The type is taken from the same field that ValueJson goes by, so the two members agree.
    item[fmt::kTypeKey] = std::string(TypeName(property->value.type));
    item[fmt::kValueKey] = ValueJson(property->value);
    array.push_back(std::move(item));
  }
  object[fmt::kNamedKey] = std::move(array);
}

// Starts from an empty object, so that an item without properties is written as {} and not null,
// and keeps its place in a list.
json ObjectJson(const std::vector<Property>& properties) {
  json object = json::object();
  AddProperties(properties, object);
  return object;
}

json MessageJson(const Message& message) {
  json object = ObjectJson(message.properties);
  if (!message.recipients.empty()) {
    json array = json::array();
    for (const auto& recipient : message.recipients)
      array.push_back(ObjectJson(recipient.properties));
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

json FormsJson(const std::vector<forms::FormDefinition>& list) {
  json array = json::array();
  for (const auto& form : list) array.push_back(forms::WriteFormDefinition(form));
  return array;
}

void WriteMessages(StoreJsonWriter& writer, StoreJsonWriter::List list,
                   const std::vector<Message>& messages) {
  writer.Messages(list);
  for (const auto& message : messages) writer.Message(message);
  writer.EndMessages();
}

// Recurses once per folder level. The name and properties are left to EndFolder, since their keys
// sort after those of the lists.
void WriteFolder(StoreJsonWriter& writer, const Folder& folder) {
  writer.BeginFolder();
  WriteMessages(writer, StoreJsonWriter::List::kAssociated, folder.associated);
  writer.BeginFolders();
  for (const auto& child : folder.folders) WriteFolder(writer, child);
  writer.EndFolders();
  writer.Forms(folder.forms);
  WriteMessages(writer, StoreJsonWriter::List::kMessages, folder.messages);
  writer.EndFolder(folder);
}

// Takes only the two message lists from `folder`; its name, properties and subfolders are not
// written.
void WriteViews(StoreJsonWriter& writer, StoreJsonWriter::Views which, const Folder& folder) {
  writer.BeginViews(which);
  WriteMessages(writer, StoreJsonWriter::List::kAssociated, folder.associated);
  WriteMessages(writer, StoreJsonWriter::List::kMessages, folder.messages);
  writer.EndViews();
}

json EntryJson(const AddressBookEntry& entry) {
  json object = ObjectJson(entry.properties);
  object[fmt::kTypeKey] =
      entry.kind == AddressBookEntry::Kind::kDistList ? fmt::kListType : fmt::kUserType;
  if (!entry.id.empty()) object[fmt::kIdKey] = entry.id;
  // A distribution list gets its members even when there are none, while an empty id is left out.
  if (entry.kind == AddressBookEntry::Kind::kDistList) object[fmt::kMembersKey] = entry.members;
  return object;
}

// Recurses for nested containers, so the whole tree below `container` is in memory before any of
// it is written. The name is written even if empty.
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

json AddressBookJson(const AddressBook& book) {
  json object = json::object();
  json containers = json::array();
  for (const auto& container : book.containers) containers.push_back(ContainerJson(container));
  if (!containers.empty()) object[fmt::kContainersKey] = std::move(containers);
  if (!book.searchPath.empty()) object[fmt::kSearchPathKey] = book.searchPath;
  return object;
}

}  // namespace

// ---- The writer ---------------------------------------------------------------------------------

void StoreJsonWriter::Begin(const Profile& head) {
  json_.BeginObject();
  const AddressBook& book = head.addressBook;
  if (!book.containers.empty() || !book.searchPath.empty()) {
    json_.Member(fmt::kAddressBookKey, AddressBookJson(book));
  }
  Forms(head.forms);
  json settings = json::object();
  if (!head.name.empty()) settings[fmt::kNameKey] = head.name;
  if (!head.identityName.empty()) settings[fmt::kIdentityNameKey] = head.identityName;
  if (!head.identityAddress.empty()) settings[fmt::kIdentityAddressKey] = head.identityAddress;
  if (!settings.empty()) json_.Member(fmt::kProfileKey, settings);
  json_.BeginArray(fmt::kStoresKey, true);
}

void StoreJsonWriter::End() {
  json_.End();  // the stores
  // "version" sorts after "stores", so it can be written only once the array is closed.
  json_.Member(fmt::kVersionKey, fmt::kVersion);
  json_.End();
  out_ << "\n";
}

void StoreJsonWriter::BeginStore() { json_.BeginObject(); }
// Writes nothing for a store that is not the default. Call it before BeginFolders to keep the
// members sorted.
void StoreJsonWriter::Default(bool isDefault) {
  if (isDefault) json_.Member(fmt::kDefaultKey, true);
}
void StoreJsonWriter::Name(const std::string& name) { json_.Member(fmt::kNameKey, name); }
void StoreJsonWriter::EndStore() { json_.End(); }

void StoreJsonWriter::BeginViews(Views which) {
  json_.BeginObject(which == Views::kCommonViews ? fmt::kCommonViewsKey : fmt::kViewsKey, true);
}
void StoreJsonWriter::EndViews() { json_.End(); }

void StoreJsonWriter::BeginFolders() { json_.BeginArray(fmt::kFoldersKey, true); }
void StoreJsonWriter::BeginFolder() { json_.BeginObject(); }
// Reads only the name and properties of `head`, so its message lists and subfolders may be empty
// when they were streamed separately.
void StoreJsonWriter::EndFolder(const Folder& head) {
  // "name", "named" and "properties" sort after the lists of a folder.
  json object = ObjectJson(head.properties);
  object[fmt::kNameKey] = head.name;
  // The members are first gathered in a json object, which sorts them, then added one by one to
  // the folder object that is still open.
  for (auto it = object.begin(); it != object.end(); ++it) json_.Member(it.key(), it.value());
  json_.End();
}
void StoreJsonWriter::EndFolders() { json_.End(); }

void StoreJsonWriter::Forms(const std::vector<forms::FormDefinition>& list) {
  if (!list.empty()) json_.Member(fmt::kFormsKey, FormsJson(list));
}

void StoreJsonWriter::Messages(List list) {
  json_.BeginArray(list == List::kMessages ? fmt::kMessagesKey : fmt::kAssociatedKey, true);
}
void StoreJsonWriter::Message(const qv::store::Message& message) {
  json_.Element(MessageJson(message));
}
void StoreJsonWriter::EndMessages() { json_.End(); }

std::string WriteStoreJson(const Profile& profile) {
  std::ostringstream text;
  StoreJsonWriter writer(text);
  writer.Begin(profile);
  for (const auto& store : profile.stores) {
    writer.BeginStore();
    // The top folder has no object of its own: its lists and forms become members of the store,
    // between the store's other members.
    WriteMessages(writer, StoreJsonWriter::List::kAssociated, store.top.associated);
    WriteViews(writer, StoreJsonWriter::Views::kCommonViews, store.commonViews);
    writer.Default(store.isDefault);
    writer.BeginFolders();
    for (const auto& child : store.top.folders) WriteFolder(writer, child);
    writer.EndFolders();
    writer.Forms(store.top.forms);
    WriteMessages(writer, StoreJsonWriter::List::kMessages, store.top.messages);
    writer.Name(store.name);
    WriteViews(writer, StoreJsonWriter::Views::kViews, store.views);
    writer.EndStore();
  }
  writer.End();
  return text.str();
}

}  // namespace qv::store
