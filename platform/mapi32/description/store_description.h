// A profile described as data: its message stores with their folders and messages, its address
// book and its personal forms.  The JSON reader and writer translate it to and from the store's
// JSON description; the loader writes it into a profile and the dumper reads it back; the demo
// mailbox is built as one.
//
// Plain values: copy and compare freely.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "forms/form_definition.h"
#include "mapi/mapi_types.h"

namespace qv::store {

// A binary value that stands for an identifier of a folder of the same store, resolved when the
// description is loaded.
struct FolderReference {
  enum class Form {
    kEntryId,              // the folder's entry identifier
    kEntryIdWithoutFlags,  // the same without its four leading flag bytes
    kRecordKeyAndEntryId,  // the store's record key followed by the folder's entry identifier
  };
  std::string path;  // folder names joined with "@" below the store's top folder; "" is the top
  Form form = Form::kEntryId;
  bool operator==(const FolderReference&) const = default;
};

// One property value.  The member that holds it follows from `type`.
struct Value {
  ULONG type = PT_NULL;
  int64_t integer = 0;  // PT_I2, PT_LONG, PT_BOOLEAN (0 or 1), PT_CURRENCY (units of 1/10,000),
                        // PT_I8, PT_SYSTIME (100-nanosecond intervals since 1601)
  double real = 0;      // PT_R4, PT_DOUBLE, PT_APPTIME
  std::string bytes;    // PT_STRING8 and PT_UNICODE as UTF-8, PT_BINARY, PT_CLSID (16 bytes)
  std::optional<FolderReference> folder;  // PT_BINARY only: a reference in place of `bytes`
  std::vector<Value> values;              // multi-valued types: the elements, of the scalar type
  bool operator==(const Value&) const = default;
};

// The identity of a named property.
struct PropertyName {
  GUID set{};
  ULONG kind = MNID_STRING;
  std::string name;  // MNID_STRING, UTF-8
  LONG id = 0;       // MNID_ID
  bool operator==(const PropertyName&) const = default;
};

// A property by tag (`named` empty, the type in the tag's low 16 bits) or by name (`tag` 0, the
// type in `value.type`).
struct Property {
  ULONG tag = 0;
  std::optional<PropertyName> named;
  Value value;
  bool operator==(const Property&) const = default;
};

struct Recipient {
  std::vector<Property> properties;
  bool operator==(const Recipient&) const = default;
};

struct Attachment {
  std::vector<Property> properties;
  bool operator==(const Attachment&) const = default;
};

struct Message {
  std::vector<Property> properties;
  std::vector<Recipient> recipients;
  std::vector<Attachment> attachments;
  bool operator==(const Message&) const = default;
};

struct Folder {
  std::string name;                          // display name; empty for a store's top folder
  std::vector<Property> properties;          // further folder properties
  std::vector<Message> messages;             // normal contents, in order
  std::vector<Message> associated;           // associated (hidden) contents, in order
  std::vector<forms::FormDefinition> forms;  // the folder's forms registry
  std::vector<Folder> folders;               // subfolders, in order
  bool operator==(const Folder&) const = default;
};

struct Store {
  std::string name;  // the store's display name, first component of its table paths
  bool isDefault = false;
  Folder top;          // the top of the interpersonal tree (name empty)
  Folder commonViews;  // the store-wide views folder (name empty); personal report templates
  Folder views;        // the personal views folder (name empty); named views
  bool operator==(const Store&) const = default;
};

struct AddressBookEntry {
  enum class Kind { kMailUser, kDistList };
  Kind kind = Kind::kMailUser;
  std::string id;                    // label that member lists refer to; may be empty
  std::vector<Property> properties;  // PR_DISPLAY_NAME_A and the rest
  std::vector<std::string> members;  // distribution lists: the ids of their members, in order
  bool operator==(const AddressBookEntry&) const = default;
};

struct AddressBookContainer {
  std::string name;
  std::vector<Property> properties;
  std::vector<AddressBookEntry> entries;
  std::vector<AddressBookContainer> containers;
  bool operator==(const AddressBookContainer&) const = default;
};

struct AddressBook {
  std::vector<AddressBookContainer> containers;
  // Container paths (names joined with "@") in search order; empty: every container, in
  // hierarchy order.
  std::vector<std::string> searchPath;
  bool operator==(const AddressBook&) const = default;
};

struct Profile {
  std::string name;             // empty: the name is given when the description is loaded
  std::string identityName;     // the profile owner's display name, may be empty
  std::string identityAddress;  // the owner's address: messages to it are "to me"
  std::vector<Store> stores;
  AddressBook addressBook;
  std::vector<forms::FormDefinition> forms;  // the personal forms registry
  bool operator==(const Profile&) const = default;
};

}  // namespace qv::store
