// Sections: properties; messages; folders and stores; folder references; the address book; the
// profile.
#include "description/store_dumper.h"

#include <map>
#include <set>

#include "addrbook/ab_database.h"
#include "description/folder_access.h"
#include "description/message_defaults.h"
#include "description/prop_values.h"
#include "description/store_json_format.h"
#include "description/store_json_writer.h"
#include "forms/form_registry.h"
#include "mapi/qv_admin.h"
#include "src/com_object.h"
#include "src/mapi_error.h"
#include "src/store_objects.h"
#include "src/wide_string.h"

namespace qv::store {
namespace {

using json_format::ObjectKind;

// A code that ResultName does not know is given as its number in eight hexadecimal digits, such as
// "0x8004010F". The return type makes a copy, so the text outlives the local buffer.
std::string CodeText(HRESULT hr) {
  const char* name = mapi::ResultName(hr);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(hr));
  return name != nullptr ? name : hex;
}

// A folder of the interpersonal tree as the dumper walks it: read once before the messages, so
// that every folder's identifier is known when a message refers to it.
struct FolderNode {
  // Holds the raw identifier bytes, which may include NULs, so it must be handled by data and size
  // and not as a C string.
  std::string entryId;
  std::string name;
  std::string path;  // names below the top joined with "@"; "" is the top
  std::vector<FolderNode> children;
};

// Reads stores through the MAPI interfaces and hands them to one writer as it goes. DumpStore is
// the way in: it has ReadTree fill folderIds_ first, then writes messages and folders, with
// ReplaceReferences looking identifiers up in that map. One Dumper serves the stores of a profile
// in turn. writer_ and error_ are borrowed and must outlive it.
class Dumper {
 public:
  Dumper(StoreJsonWriter* writer, std::string* error) : writer_(writer), error_(error) {}
  HRESULT DumpStore(const QvProfileStore& spec);

 private:
  // Sets the text only while it is still empty, so the failure closest to its cause keeps its
  // message when callers add their own on the way up. Answering hr lets a caller report and leave
  // in one statement.
  HRESULT Fail(HRESULT hr, const std::string& what) {
    if (error_->empty()) *error_ = what + " (" + CodeText(hr) + ")";
    return hr;
  }

  HRESULT Properties(IMAPIProp* object, ObjectKind kind, std::vector<Property>* out);
  // Appends to *out without clearing it. `names` is the object asked for the names of named
  // properties; a recipient is a table row and not an object, so DumpMessage passes the message
  // that owns it.
  HRESULT Values(IMAPIProp* names, const SPropValue* values, ULONG count, ObjectKind kind,
                 std::vector<Property>* out);
  HRESULT DumpMessage(IMessage* message, const std::string& folderKey, bool associated,
                      size_t index, Message* out);
  HRESULT DumpMessages(IMAPIFolder* folder, bool associated, const std::string& key);
  HRESULT ReadTree(IMsgStore* store, IMAPIFolder* folder, FolderNode* node);
  HRESULT DumpFolder(IMsgStore* store, const FolderNode& node);
  HRESULT DumpViews(IMsgStore* store, ULONG tag, StoreJsonWriter::Views which, const char* key);
  void ReplaceReferences(Message& message) const;

  StoreJsonWriter* writer_;
  std::string* error_;
  std::map<std::string, std::string> folderIds_;  // entry identifier -> path
  // Prefix of the longest form that ReplaceReferences knows. While it is empty, that form is not
  // tried.
  std::string recordKey_;
};

// ---- Properties ---------------------------------------------------------------------------------

HRESULT Dumper::Values(IMAPIProp* names, const SPropValue* values, ULONG count, ObjectKind kind,
                       std::vector<Property>* out) {
  std::vector<ULONG> namedTags;
  for (ULONG i = 0; i < count; ++i) {
    const SPropValue& v = values[i];
    const ULONG type = PROP_TYPE(v.ulPropTag);
    // PT_ERROR marks a value that could not be delivered, and PT_OBJECT and PT_NULL carry no data
    // to write down, so such entries are passed over without failing the object.
    if (type == PT_ERROR || type == PT_OBJECT || type == PT_NULL) continue;
    if (json_format::IsComputedProperty(kind, v.ulPropTag)) continue;
    Property property;
    if (!FromPropValue(v, &property.value)) continue;
    property.tag = v.ulPropTag;
    // Identifiers from MAPI_NAMED_PROP_FIRST (0x8000) upward are assigned by a mapping and have no
    // fixed meaning. Their tags are gathered here so that one call below can turn them into names.
    if (PROP_ID(v.ulPropTag) >= MAPI_NAMED_PROP_FIRST) namedTags.push_back(v.ulPropTag);
    out->push_back(std::move(property));
  }
  if (namedTags.empty()) return S_OK;
  auto tags = mapi::AllocateBuffer<SPropTagArray>(CbNewSPropTagArray(namedTags.size()));
  if (!tags) return MAPI_E_NOT_ENOUGH_MEMORY;
  tags->cValues = static_cast<ULONG>(namedTags.size());
  std::copy(namedTags.begin(), namedTags.end(), tags->aulPropTag);
  LPSPropTagArray asked = tags.get();
  ULONG n = 0;
  LPMAPINAMEID* found = nullptr;
  // The answers come in the order of the tags asked for, so found[i] belongs to namedTags[i]. A
  // tag without a name can be part of a successful call, which is why the loop below tests the
  // entry and its GUID for null.
  HRESULT hr = names->GetNamesFromIDs(&asked, nullptr, 0, &n, &found);
  if (FAILED(hr)) return Fail(hr, "the names of named properties cannot be read");
  mapi::ProviderBuffer<LPMAPINAMEID> holder(found);
  std::map<ULONG, PropertyName> byId;
  for (ULONG i = 0; i < n && i < namedTags.size(); ++i) {
    if (found[i] == nullptr || found[i]->lpguid == nullptr) continue;
    PropertyName name;
    name.set = *found[i]->lpguid;
    name.kind = found[i]->ulKind;
    // Kind is a union and ulKind says which member is set. Reading the string member of a numeric
    // name would use the number as a pointer.
    if (name.kind == MNID_STRING) {
      name.name = mapi::WideToUtf8(found[i]->Kind.lpwstrName);
    } else {
      name.id = found[i]->Kind.lID;
    }
    byId[PROP_ID(namedTags[i])] = std::move(name);
  }
  // A named property whose name the store lost cannot be described; it is left out.
  std::erase_if(*out, [&](Property& p) {
    if (PROP_ID(p.tag) < MAPI_NAMED_PROP_FIRST) return false;
    const auto it = byId.find(PROP_ID(p.tag));
    if (it == byId.end()) return true;
    // With the name attached, the tag is cleared, because its number is good only under this
    // mapping. From here on p.named tells a named property from an ordinary one, and code that
    // compares tags has to test it first.
    p.named = it->second;
    p.tag = 0;
    return false;
  });
  return S_OK;
}

HRESULT Dumper::Properties(IMAPIProp* object, ObjectKind kind, std::vector<Property>* out) {
  out->clear();
  ULONG count = 0;
  LPSPropValue values = nullptr;
  // A null tag array asks for the whole property list. Single values that could not be read give a
  // warning, which FAILED lets through, and show up as PT_ERROR entries that Values skips.
  const HRESULT hr = object->GetProps(nullptr, 0, &count, &values);
  if (FAILED(hr)) return Fail(hr, "the properties cannot be read");
  mapi::ProviderBuffer<SPropValue> holder(values);
  return Values(object, values, count, kind, out);
}

void Drop(std::vector<Property>& properties, ULONG tag,
          const std::function<bool(const Value&)>& when) {
  // Identifiers are compared without their type, and named properties are left alone. The
  // predicate decides by value, so a property that differs from the loader's default stays in the
  // description.
  std::erase_if(properties, [&](const Property& p) {
    return !p.named && PROP_ID(p.tag) == PROP_ID(tag) && when(p.value);
  });
}

// ---- Messages -----------------------------------------------------------------------------------

HRESULT Dumper::DumpMessage(IMessage* message, const std::string& folderKey, bool associated,
                            size_t index, Message* out) {
  HRESULT hr = Properties(message, ObjectKind::kMessage, &out->properties);
  if (FAILED(hr)) return hr;
  // What the loader fills in by itself is left out while it still has the loader's value.
  const int64_t time = DefaultMessageTime(out->properties);
  // The default time is worked out from the full list before either property is removed. The two
  // are judged separately: if the creation time equals the default and the modification time is an
  // hour later, only the modification time is written.
  for (ULONG tag : {PR_CREATION_TIME, PR_LAST_MODIFICATION_TIME}) {
    Drop(out->properties, tag, [&](const Value& v) { return v.integer == time; });
  }
  // The default depends on the folder key, the kind of list and the position in it, so `index` has
  // to be the message's place in the written list. A stored key that differs is kept.
  const std::string key = DefaultSearchKey(folderKey, associated, index);
  Drop(out->properties, PR_SEARCH_KEY, [&](const Value& v) { return v.bytes == key; });
  // These two bits follow from the description itself, which lists attachments and keeps
  // associated messages apart. They are masked before the test for zero: 0x11 (read, with
  // attachment) becomes 0x01 and stays, while 0x10 alone becomes 0 and is dropped.
  for (auto& p : out->properties) {
    if (!p.named && p.tag == PR_MESSAGE_FLAGS) {
      p.value.integer &= ~static_cast<int64_t>(MSGFLAG_HASATTACH | MSGFLAG_ASSOCIATED);
    }
  }
  Drop(out->properties, PR_MESSAGE_FLAGS, [](const Value& v) { return v.integer == 0; });

  MapiPtr<IMAPITable> table;
  hr = message->GetRecipientTable(0, table.put());
  if (FAILED(hr)) return Fail(hr, "the recipients cannot be read");
  LPSPropTagArray columns = nullptr;
  // TBL_ALL_COLUMNS asks for every column the table can supply and not just its default set, so
  // that less common recipient properties reach the rows too.
  hr = table->QueryColumns(TBL_ALL_COLUMNS, &columns);
  if (FAILED(hr)) return Fail(hr, "the recipients cannot be read");
  mapi::ProviderBuffer<SPropTagArray> columnHolder(columns);
  LPSRowSet rows = nullptr;
  hr = HrQueryAllRows(table.get(), columns, nullptr, nullptr, 0, &rows);
  if (FAILED(hr)) return Fail(hr, "the recipients cannot be read");
  // A failure ends the loop through its condition and not through a return, so that FreeProws
  // still runs before hr is looked at.
  for (ULONG r = 0; SUCCEEDED(hr) && r < rows->cRows; ++r) {
    Recipient recipient;
    hr = Values(message, rows->aRow[r].lpProps, rows->aRow[r].cValues, ObjectKind::kRecipient,
                &recipient.properties);
    out->recipients.push_back(std::move(recipient));
  }
  FreeProws(rows);
  if (FAILED(hr)) return hr;

  hr = message->GetAttachmentTable(0, table.put());
  if (FAILED(hr)) return Fail(hr, "the attachments cannot be read");
  SizedSPropTagArray(1, numbers) = {1, {PR_ATTACH_NUM}};
  hr = HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&numbers), nullptr, nullptr, 0,
                      &rows);
  if (FAILED(hr)) return Fail(hr, "the attachments cannot be read");
  // The numbers are copied out so that the row set can be freed before the first attachment is
  // opened. The early returns in the next loop then have no rows to release.
  std::vector<ULONG> attachmentNumbers;
  for (ULONG r = 0; r < rows->cRows; ++r)
    attachmentNumbers.push_back(rows->aRow[r].lpProps[0].Value.ul);
  FreeProws(rows);
  for (ULONG number : attachmentNumbers) {
    MapiPtr<IAttach> attachment;
    hr = message->OpenAttach(number, nullptr, 0, attachment.put());
    if (FAILED(hr)) return Fail(hr, "an attachment cannot be opened");
    Attachment dumped;
    hr = Properties(attachment.get(), ObjectKind::kAttachment, &dumped.properties);
    if (FAILED(hr)) return hr;
    out->attachments.push_back(std::move(dumped));
  }
  return S_OK;
}

// Writes the messages (or associated messages) of `folder` one at a time.
HRESULT Dumper::DumpMessages(IMAPIFolder* folder, bool associated, const std::string& key) {
  MapiPtr<IMAPITable> table;
  HRESULT hr = folder->GetContentsTable(associated ? MAPI_ASSOCIATED : 0, table.put());
  if (FAILED(hr)) return Fail(hr, "the contents of a folder cannot be read");
  SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_MESSAGE_CLASS_A}};
  LPSRowSet rows = nullptr;
  hr = HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0,
                      &rows);
  if (FAILED(hr)) return Fail(hr, "the contents of a folder cannot be read");
  // Only identifiers are collected for the whole folder; the messages themselves are opened one by
  // one further down, after the rows have been freed.
  std::vector<std::string> entryIds;
  for (ULONG r = 0; r < rows->cRows; ++r) {
    // A column that a row lacks comes back with an error type in its tag, so v[1] may be read as a
    // string only after its tag has been compared.
    const SPropValue* v = rows->aRow[r].lpProps;
    // Form messages are the folder's forms registry, described as "forms".
    if (associated && v[1].ulPropTag == PR_MESSAGE_CLASS_A &&
        forms::SameMessageClass(v[1].Value.lpszA, forms::kFolderFormClass)) {
      continue;
    }
    entryIds.emplace_back(reinterpret_cast<const char*>(v[0].Value.bin.lpb), v[0].Value.bin.cb);
  }
  FreeProws(rows);
  writer_->Messages(associated ? StoreJsonWriter::List::kAssociated
                               : StoreJsonWriter::List::kMessages);
  // The index counts the messages that are kept, not the table rows. If row 0 is a form message,
  // the message in row 1 gets index 0, and its default search key is built from that.
  for (size_t i = 0; i < entryIds.size(); ++i) {
    ULONG type = 0;
    MapiPtr<IUnknown> unknown;
    hr = folder->OpenEntry(static_cast<ULONG>(entryIds[i].size()),
                           reinterpret_cast<LPENTRYID>(entryIds[i].data()), &IID_IMessage, 0, &type,
                           unknown.put());
    if (FAILED(hr)) return Fail(hr, "a message cannot be opened");
    Message message;
    hr = DumpMessage(reinterpret_cast<IMessage*>(unknown.get()), key, associated, i, &message);
    if (FAILED(hr)) return hr;
    // This has to follow DumpMessage, which compares the search key by its bytes; a value turned
    // into a reference has its bytes cleared.
    ReplaceReferences(message);
    writer_->Message(message);
  }
  writer_->EndMessages();
  return S_OK;
}

// ---- Folders and stores -------------------------------------------------------------------------

HRESULT Dumper::ReadTree(IMsgStore* store, IMAPIFolder* folder, FolderNode* node) {
  MapiPtr<IMAPITable> table;
  HRESULT hr = folder->GetHierarchyTable(0, table.put());
  if (FAILED(hr)) return Fail(hr, "the subfolders of \"" + node->path + "\" cannot be read");
  SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_DISPLAY_NAME_A}};
  LPSRowSet rows = nullptr;
  hr = HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0,
                      &rows);
  if (FAILED(hr)) return Fail(hr, "the subfolders of \"" + node->path + "\" cannot be read");
  for (ULONG r = 0; r < rows->cRows; ++r) {
    const SPropValue* v = rows->aRow[r].lpProps;
    FolderNode child;
    child.entryId.assign(reinterpret_cast<const char*>(v[0].Value.bin.lpb), v[0].Value.bin.cb);
    child.name = v[1].ulPropTag == PR_DISPLAY_NAME_A ? v[1].Value.lpszA : "";
    // A folder "Inbox" below the top has the path "Inbox", and a folder "Old" inside it has
    // "Inbox@Old". Leaving out the separator below the top keeps paths from starting with "@".
    child.path = node->path.empty() ? child.name : node->path + "@" + child.name;
    node->children.push_back(std::move(child));
  }
  FreeProws(rows);
  // Recursion starts only when the list of children is complete and the rows are freed. The list
  // no longer grows, so the pointer to each child stays valid while the deeper call fills that
  // child's own list.
  for (auto& child : node->children) {
    folderIds_[child.entryId] = child.path;
    MapiPtr<IMAPIFolder> opened;
    hr = OpenFolder(store, child.entryId, 0, &opened);
    if (FAILED(hr)) return Fail(hr, "the folder \"" + child.name + "\" cannot be opened");
    hr = ReadTree(store, opened.get(), &child);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Writes a folder of the tree below the top: its lists in the order the description sorts them.
HRESULT Dumper::DumpFolder(IMsgStore* store, const FolderNode& node) {
  MapiPtr<IMAPIFolder> folder;
  HRESULT hr = OpenFolder(store, node.entryId, 0, &folder);
  if (FAILED(hr)) return Fail(hr, "the folder \"" + node.name + "\" cannot be opened");
  Folder head;
  head.name = node.name;
  hr = Properties(folder.get(), ObjectKind::kFolder, &head.properties);
  if (FAILED(hr)) return hr;
  Drop(head.properties, PR_COMMENT_A, [](const Value& v) { return v.bytes.empty(); });
  hr = forms::ReadFolderRegistry(folder.get(), &head.forms);
  if (FAILED(hr)) return Fail(hr, "the forms of folder \"" + node.path + "\" cannot be read");
  // The properties and forms are read before this call, so a failure there leaves no half-written
  // entry for this folder. They stay in `head` until their turn: the forms go out between the
  // subfolders and the messages, the rest with EndFolder.
  writer_->BeginFolder();
  hr = DumpMessages(folder.get(), true, node.path);
  if (FAILED(hr)) return hr;
  writer_->BeginFolders();
  for (const auto& child : node.children) {
    hr = DumpFolder(store, child);
    if (FAILED(hr)) return hr;
  }
  writer_->EndFolders();
  writer_->Forms(head.forms);
  hr = DumpMessages(folder.get(), false, node.path);
  if (FAILED(hr)) return hr;
  writer_->EndFolder(head);
  return S_OK;
}

HRESULT Dumper::DumpViews(IMsgStore* store, ULONG tag, StoreJsonWriter::Views which,
                          const char* key) {
  std::string entryId;
  MapiPtr<IMAPIFolder> special;
  if (FAILED(ReadEntryId(store, tag, &entryId)) ||
      FAILED(OpenFolder(store, entryId, 0, &special))) {
    return S_OK;  // a store without views folders
  }
  writer_->BeginViews(which);
  // The caller's `key` takes the place that a folder path has elsewhere, so default search keys
  // can be worked out for these messages too. A failed first list skips the second, but EndViews
  // is still called.
  HRESULT hr = DumpMessages(special.get(), true, key);
  if (SUCCEEDED(hr)) hr = DumpMessages(special.get(), false, key);
  writer_->EndViews();
  return hr;
}

// ---- Folder references --------------------------------------------------------------------------

// Binary values that hold a folder's identifier in one of the forms a description names are
// written as references to the folder, so that a loaded copy gets its own folder's identifier.
void Dumper::ReplaceReferences(Message& message) const {
  const auto replace = [&](std::vector<Property>& properties) {
    for (auto& p : properties) {
      // An entry identifier starts with four bytes of flags, so a value shorter than that cannot
      // be a useful match.
      if (p.value.type != PT_BINARY || p.value.bytes.size() < 4) continue;
      const std::string& bytes = p.value.bytes;
      for (const auto& [entryId, path] : folderIds_) {
        // Three forms are compared: the whole identifier, the identifier without its four flag
        // bytes, and the identifier behind the store's record key. With a 24-byte identifier and a
        // 16-byte record key they are 24, 20 and 40 bytes long.
        std::optional<FolderReference::Form> form;
        if (bytes == entryId) {
          form = FolderReference::Form::kEntryId;
        } else if (bytes == entryId.substr(4)) {
          form = FolderReference::Form::kEntryIdWithoutFlags;
        } else if (!recordKey_.empty() && bytes == recordKey_ + entryId) {
          form = FolderReference::Form::kRecordKeyAndEntryId;
        }
        if (form) {
          // `bytes` refers to the string cleared on the next line, so the search must stop right
          // after it. The path and the form now stand for the value; a reference to the top folder
          // has an empty path.
          p.value.folder = FolderReference{path, *form};
          p.value.bytes.clear();
          break;
        }
      }
    }
  };
  replace(message.properties);
  for (auto& r : message.recipients) replace(r.properties);
  for (auto& a : message.attachments) replace(a.properties);
}

HRESULT Dumper::DumpStore(const QvProfileStore& spec) {
  std::shared_ptr<mapi::StoreDb> db;
  HRESULT hr = mapi::StoreDb::Open(spec.path, &db);
  if (FAILED(hr)) return Fail(hr, std::string("the store ") + spec.path + " cannot be opened");
  MapiPtr<IMsgStore> store;
  hr = mapi::CreateStoreObject(db, false, store.put());
  if (FAILED(hr)) return Fail(hr, std::string("the store ") + spec.path + " cannot be opened");

  FolderNode top;
  MapiPtr<IMAPIFolder> topFolder;
  // The top folder is required, and its absence fails the store. The record key and the views
  // folders are optional, and the dump goes on without them.
  hr = ReadEntryId(store.get(), PR_IPM_SUBTREE_ENTRYID, &top.entryId);
  if (SUCCEEDED(hr)) hr = OpenFolder(store.get(), top.entryId, 0, &topFolder);
  if (FAILED(hr)) return Fail(hr, "the store has no interpersonal tree");
  (void)ReadEntryId(topFolder.get(), PR_STORE_RECORD_KEY, &recordKey_);
  // The map outlives a single store, so entries of the store before must go; otherwise a value
  // here could be matched to a folder of another store.
  folderIds_.clear();
  folderIds_[top.entryId] = "";
  hr = ReadTree(store.get(), topFolder.get(), &top);
  if (FAILED(hr)) return hr;
  std::vector<forms::FormDefinition> topForms;
  hr = forms::ReadFolderRegistry(topFolder.get(), &topForms);
  if (FAILED(hr)) return Fail(hr, "the forms of folder \"\" cannot be read");

  // The calls from here on run in alphabetical order of what they write: associated messages,
  // common views, default, folders, forms, messages, name, views. The top folder does not go
  // through DumpFolder; its lists are written directly as part of the store.
  writer_->BeginStore();
  hr = DumpMessages(topFolder.get(), true, "");
  if (SUCCEEDED(hr)) {
    hr = DumpViews(store.get(), PR_COMMON_VIEWS_ENTRYID, StoreJsonWriter::Views::kCommonViews,
                   "#commonViews");
  }
  if (FAILED(hr)) return hr;
  writer_->Default(spec.isDefault != FALSE);
  writer_->BeginFolders();
  for (const auto& child : top.children) {
    hr = DumpFolder(store.get(), child);
    if (FAILED(hr)) return hr;
  }
  writer_->EndFolders();
  writer_->Forms(topForms);
  hr = DumpMessages(topFolder.get(), false, "");
  if (FAILED(hr)) return hr;
  // The display name given in the profile wins; the one kept in the database is used when the
  // profile has none.
  writer_->Name(spec.displayName != nullptr ? spec.displayName : db->displayName());
  hr = DumpViews(store.get(), PR_VIEWS_ENTRYID, StoreJsonWriter::Views::kViews, "#views");
  if (FAILED(hr)) return hr;
  writer_->EndStore();
  return S_OK;
}

// ---- The address book ---------------------------------------------------------------------------

struct AbDump {
  // State shared by three walks over the address book that must run in this order: DumpContainers
  // collects paths and labels, DumpMembers makes up the labels that are lacking, and ApplyLabels
  // copies them into the entries. The database pointer is borrowed from DumpAddressBook.
  addrbook::AbDatabase* db;
  std::map<int64_t, std::string> paths;   // container -> path
  std::map<int64_t, std::string> labels;  // entry -> id in the description
  // Holds stored and generated labels alike, so that a new label cannot repeat one that is taken.
  std::set<std::string> used;
};

// Goes depth first and adds one element to *out for each stored container, and likewise for
// entries, in the order the database answers them. The later walks depend on this, because they
// pair stored and described objects by position.
HRESULT DumpContainers(AbDump& dump, int64_t parent, const std::string& parentPath,
                       std::vector<AddressBookContainer>* out) {
  std::vector<addrbook::AbObject> containers;
  HRESULT hr = dump.db->Containers(parent, &containers);
  if (FAILED(hr)) return hr;
  for (auto& container : containers) {
    AddressBookContainer dumped;
    for (auto& p : container.properties) {
      // The name is picked out first, since IsComputedProperty also counts it as computed for
      // containers and it would otherwise be lost.
      if (p.tag == PR_DISPLAY_NAME_A) {
        dumped.name = p.value.bytes;
      } else if (!json_format::IsComputedProperty(ObjectKind::kContainer, p.tag)) {
        dumped.properties.push_back(p);
      }
    }
    const std::string path = parentPath.empty() ? dumped.name : parentPath + "@" + dumped.name;
    dump.paths[container.id] = path;
    std::vector<addrbook::AbObject> entries;
    hr = dump.db->Entries(container.id, &entries);
    if (FAILED(hr)) return hr;
    for (auto& entry : entries) {
      AddressBookEntry e;
      e.kind = entry.kind == MAPI_DISTLIST ? AddressBookEntry::Kind::kDistList
                                           : AddressBookEntry::Kind::kMailUser;
      e.id = entry.label;
      // An entry without a label is recorded with an empty one. DumpMembers may fill it in, and
      // ApplyLabels relies on finding a record for the entry either way.
      dump.labels[entry.id] = entry.label;
      if (!entry.label.empty()) dump.used.insert(entry.label);
      for (auto& p : entry.properties) {
        if (!json_format::IsComputedProperty(ObjectKind::kEntry, p.tag)) e.properties.push_back(p);
      }
      dumped.entries.push_back(std::move(e));
    }
    hr = DumpContainers(dump, container.id, path, &dumped.containers);
    if (FAILED(hr)) return hr;
    out->push_back(std::move(dumped));
  }
  return S_OK;
}

// The members of every list, by id; a member without an id gets one ("entry-N").
HRESULT DumpMembers(AbDump& dump, int64_t parent, std::vector<AddressBookContainer>& containers) {
  std::vector<addrbook::AbObject> stored;
  HRESULT hr = dump.db->Containers(parent, &stored);
  if (FAILED(hr)) return hr;
  for (size_t c = 0; c < stored.size() && c < containers.size(); ++c) {
    std::vector<addrbook::AbObject> entries;
    hr = dump.db->Entries(stored[c].id, &entries);
    if (FAILED(hr)) return hr;
    for (size_t e = 0; e < entries.size(); ++e) {
      if (entries[e].kind != MAPI_DISTLIST) continue;
      std::vector<addrbook::AbObject> members;
      hr = dump.db->Members(entries[e].id, &members);
      if (FAILED(hr)) return hr;
      for (const auto& member : members) {
        // The reference points into the map, so a label made up here is remembered, and the same
        // entry in a second list gets the same label.
        std::string& label = dump.labels[member.id];
        if (label.empty()) {
          // Numbering starts at the member's own id and moves on past labels in use. For id 7 the
          // first try is "entry-7"; if that is taken, the next is "entry-8". This needs the labels
          // of the whole book in `used`, hence the separate earlier walk.
          for (int64_t n = member.id; label.empty() || dump.used.count(label) > 0; ++n) {
            label = "entry-" + std::to_string(n);
          }
          dump.used.insert(label);
        }
        containers[c].entries[e].members.push_back(label);
      }
    }
    hr = DumpMembers(dump, stored[c].id, containers[c].containers);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Gives the entries their (possibly new) ids.
void ApplyLabels(const AbDump& dump, int64_t parent,
                 std::vector<AddressBookContainer>& containers) {
  std::vector<addrbook::AbObject> stored;
  if (FAILED(dump.db->Containers(parent, &stored))) return;
  for (size_t c = 0; c < stored.size() && c < containers.size(); ++c) {
    std::vector<addrbook::AbObject> entries;
    if (FAILED(dump.db->Entries(stored[c].id, &entries))) return;
    for (size_t e = 0; e < entries.size() && e < containers[c].entries.size(); ++e) {
      // A separate walk is needed because a list may name a member in a container that was
      // described long before the label was made. Entries that no list names can keep an empty id.
      containers[c].entries[e].id = dump.labels.at(entries[e].id);
    }
    ApplyLabels(dump, stored[c].id, containers[c].containers);
  }
}

HRESULT DumpAddressBook(const std::filesystem::path& path, AddressBook* out, std::string* error) {
  std::error_code ec;
  // A profile without an address book, or with a path where no file exists, is no error: the
  // description gets an empty address book. The error_code overload keeps exists from throwing.
  if (path.empty() || !std::filesystem::exists(path, ec)) return S_OK;
  std::unique_ptr<addrbook::AbDatabase> db;
  HRESULT hr = addrbook::AbDatabase::Open(path, &db);
  if (SUCCEEDED(hr)) {
    AbDump dump{db.get(), {}, {}, {}};
    hr = DumpContainers(dump, 0, "", &out->containers);
    if (SUCCEEDED(hr)) hr = DumpMembers(dump, 0, out->containers);
    if (SUCCEEDED(hr)) ApplyLabels(dump, 0, out->containers);
    std::vector<int64_t> searchPath;
    if (SUCCEEDED(hr)) hr = db->SearchPath(&searchPath);
    // The stored search path holds container ids, which are replaced by the paths that
    // DumpContainers recorded.
    for (int64_t id : searchPath) out->searchPath.push_back(dump.paths[id]);
  }
  if (FAILED(hr))
    *error = "the address book " + path.string() + " cannot be read (" + CodeText(hr) + ")";
  return hr;
}

}  // namespace

// ---- The profile --------------------------------------------------------------------------------

HRESULT DumpProfile(const std::string& profileName, std::ostream& out, std::string* error) {
  // Clearing matters beyond tidiness: Dumper::Fail writes its message only into an empty string,
  // so an old text would hide the new one.
  error->clear();
  QvProfileSpec* spec = nullptr;
  HRESULT hr = QvGetProfile(profileName.c_str(), &spec);
  if (FAILED(hr)) {
    *error = "no profile \"" + profileName + "\" (" + CodeText(hr) + ")";
    return hr;
  }
  // Owns the profile data until the function returns. The path and name pointers used below,
  // including those in spec->stores, point into it.
  mapi::ProviderBuffer<QvProfileSpec> holder(spec);
  // What comes before the stores is read whole; the stores are written as they are read.
  Profile head;
  head.name = profileName;
  if (spec->identityName != nullptr) head.identityName = spec->identityName;
  if (spec->identityAddress != nullptr) head.identityAddress = spec->identityAddress;
  hr = DumpAddressBook(spec->addressBookPath != nullptr ? spec->addressBookPath : "",
                       &head.addressBook, error);
  if (FAILED(hr)) return hr;
  // A null path and an empty one both mean that the profile has no personal forms registry, and
  // head.forms stays as it is.
  if (spec->formsRegistryPath != nullptr && *spec->formsRegistryPath != '\0') {
    std::string why;
    hr = forms::ReadPersonalRegistry(spec->formsRegistryPath, &head.forms, &why);
    if (FAILED(hr)) {
      *error =
          std::string("the forms registry ") + spec->formsRegistryPath + " cannot be read: " + why;
      return hr;
    }
  }
  StoreJsonWriter writer(out);
  // Begin gets the finished head, so the address book and the personal forms must have been read
  // by now. If they fail, nothing has been written to `out`.
  writer.Begin(head);
  Dumper dumper(&writer, error);
  for (ULONG i = 0; i < spec->storeCount; ++i) {
    hr = dumper.DumpStore(spec->stores[i]);
    if (FAILED(hr)) return hr;
  }
  writer.End();
  // Buffered text may fail only when it is pushed out, so the stream is flushed before its state
  // is tested. An earlier write error also shows up in that test, as stream errors persist.
  out.flush();
  if (!out) {
    *error = "the description cannot be written";
    return MAPI_E_DISK_ERROR;
  }
  return S_OK;
}

}  // namespace qv::store
