// Sections: paths; values; messages; folders and stores; the address book; the profile.
#include "description/store_loader.h"

#include <map>

#include "addrbook/ab_database.h"
#include "description/folder_access.h"
#include "description/json_place.h"
#include "description/message_defaults.h"
#include "description/profile_files.h"
#include "description/prop_values.h"
#include "description/property_names.h"
#include "description/store_json_format.h"
#include "forms/form_registry.h"
#include "mapi/qv_admin.h"
#include "qv/config.h"
#include "src/com_object.h"
#include "src/mapi_error.h"
#include "src/store_objects.h"
#include "src/wide_string.h"

namespace qv::store {
namespace {

namespace fmt = json_format;

// The page cache of a store while a load writes it (in KiB).  Bulk mode would let it grow to
// hold most of a large file; a load keeps it to this, so that its memory stays bounded whatever
// the size of the description.
constexpr int kLoadCacheKiB = 64 * 1024;

// The symbolic name when ResultName knows the code, otherwise "0x" and eight hexadecimal digits,
// such as 0x8004010F. The cast to unsigned makes a failure code, which is negative as an HRESULT,
// print as its plain bit pattern.
std::string CodeText(HRESULT hr) {
  const char* name = mapi::ResultName(hr);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(hr));
  return name != nullptr ? std::string(name) : std::string("0x") + hex;
}

// One folder made by the loader: the object and its entry identifier.
struct MadeFolder {
  MapiPtr<IMAPIFolder> folder;
  std::string entryId;
};

// Writes the stores of one load, one store after the other, taking the messages as the reader (or
// the walk over a whole Profile) hands them over.  `profile` gives the stores' folder trees and
// forms; its messages are not used.  A store is begun when its first message comes (or when a
// later store's does, or at the end), so that a store never waits for the text of another.
class Loader final : public MessageSink {
 public:
  // Both `profile` and `error` are kept by reference or pointer and have to outlive the loader.
  // `files` runs parallel to profile.stores: the file at an index belongs to the store at that
  // index.
  Loader(const Profile& profile, std::vector<std::filesystem::path> files, bool append,
         std::string* error)
      : profile_(profile), files_(std::move(files)), append_(append), error_(error) {}

  // Begins the stores up to the message's own when needed, finds the folder and writes the message
  // at once, so no message is held after the call. Messages have to come in store order, because
  // the folder map and the open store describe only the last store begun.
  bool Take(const MessagePlace& place, Message&& message, std::string* error) override;
  // Begins every store not yet begun (when `commit`) and ends them all: committed when `commit`
  // and nothing failed, rolled back otherwise.  Answers the first failure of the load.
  HRESULT Finish(bool commit);
  // Independent of the stores: it neither needs an open store nor changes one. It shares only the
  // record of the first failure with them.
  HRESULT LoadAddressBook(const AddressBook& book, const std::filesystem::path& file);

 private:
  // Records a failure and hands `hr` back, so that a caller can report and return in one step.
  // Only the first text and the first code are kept, which leaves the root cause in place when
  // later steps fail because of it. A code put into failed_ also stops further stores from being
  // begun and turns the final commit into a rollback. Helpers that call this themselves return a
  // code that their callers pass on without reporting it again.
  HRESULT Fail(HRESULT hr, const JsonPlace& where, const std::string& what) {
    if (error_->empty()) *error_ = where.Text() + ": " + what + " (" + CodeText(hr) + ")";
    if (SUCCEEDED(failed_)) failed_ = hr;
    return hr;
  }

  // Values.
  HRESULT Resolve(const Property& property, Property* out, const JsonPlace& where);
  HRESULT Tagged(IMAPIProp* object, const std::vector<Property>& properties,
                 std::vector<Property>* out, const JsonPlace& where);
  HRESULT SetAll(IMAPIProp* object, const std::vector<Property>& properties,
                 const JsonPlace& where);

  // Stores, folders and messages.
  HRESULT BeginStoresUpTo(size_t store);
  // Opens the store's file in bulk mode, resets the state kept per store and makes the whole
  // folder tree, so that messages can follow in any folder order.
  HRESULT BeginStore(size_t index);
  HRESULT EndStore(bool commit);
  HRESULT MakeFolders(IMAPIFolder* parent, const Folder& folder, const std::string& path,
                      const JsonPlace& where);
  // Answers a bare code without calling Fail; each caller reports it with the place it knows.
  HRESULT CountContents(IMAPIFolder* folder, const std::string& key, bool withForms);
  HRESULT TargetOf(const MessagePlace& place, IMAPIFolder** folder, std::string* key);
  HRESULT WriteMessage(IMAPIFolder* folder, const Message& message, bool associated,
                       const std::string& folderKey, size_t index, const JsonPlace& where);

  // A store being written: its database in bulk mode and its objects.
  struct OpenStore {
    // Null means that no store is open, which EndStore takes as nothing to do.
    std::shared_ptr<mapi::StoreDb> db;
    MapiPtr<IMsgStore> store;
  };

  // Borrowed, not copied; the folder indices in a MessagePlace are followed through this tree.
  const Profile& profile_;
  std::vector<std::filesystem::path> files_;  // one file for each store of the profile
  bool append_;                               // add to the stores of `files_` in place
  // The caller's text, empty at the start. Fail writes it only while it is empty, so text put
  // there earlier would hide the loader's own message.
  std::string* error_;
  HRESULT failed_ = S_OK;
  // Also the index of the next store to begin, so the store now open has the index begun_ - 1.
  size_t begun_ = 0;                           // how many stores were begun
  OpenStore current_;                          // the last store begun, until it ends
  std::vector<OpenStore> appended_;            // append: stores ended but not yet committed
  std::map<std::string, MadeFolder> folders_;  // by path below the top; "" is the top
  // Append: messages and associated messages the folders held before, by search-key key.
  std::map<std::string, std::pair<size_t, size_t>> counts_;
  // Index 0 is the common views folder and index 1 the views folder. Both belong to the current
  // store and are dropped with it.
  MapiPtr<IMAPIFolder> special_[2];        // the common views and views folders, once used
  // Read from the top folder when a store is begun, and put before an entry identifier in
  // references of the form kRecordKeyAndEntryId.
  std::string recordKey_;                  // the store's record key
  // Named identifiers are assigned by each store for itself, so this has to be emptied between
  // stores; a number from one store could mean another property in the next.
  std::map<std::string, ULONG> namedIds_;  // identity text -> property identifier, per store
};

// ---- Values -------------------------------------------------------------------------------------

HRESULT Loader::Resolve(const Property& property, Property* out, const JsonPlace& where) {
  *out = property;
  // A property without a folder reference passes through as a plain copy.
  if (!property.value.folder) return S_OK;
  const FolderReference& reference = *property.value.folder;
  // The path is looked up among the folders of the current store only, where "" is the top folder.
  // A reference to a folder of another store is therefore not found.
  const auto it = folders_.find(reference.path);
  if (it == folders_.end()) {
    return Fail(MAPI_E_NOT_FOUND, where, "no folder \"" + reference.path + "\"");
  }
  const std::string& entryId = it->second.entryId;
  switch (reference.form) {
    case FolderReference::Form::kEntryId:
      out->value.bytes = entryId;
      break;
    case FolderReference::Form::kEntryIdWithoutFlags:
      // An entry identifier starts with four flag bytes; this form is what follows them. A 24-byte
      // identifier would give 20 bytes here.
      out->value.bytes = entryId.substr(4);
      break;
    case FolderReference::Form::kRecordKeyAndEntryId:
      out->value.bytes = recordKey_ + entryId;
      break;
  }
  // The bytes now stand for the reference, so the result is an ordinary binary value for
  // ToPropArray.
  out->value.folder.reset();
  return S_OK;
}

// The properties with tags: named ones get their identifiers (created in the store), folder
// references their bytes.
HRESULT Loader::Tagged(IMAPIProp* object, const std::vector<Property>& properties,
                       std::vector<Property>* out, const JsonPlace& where) {
  // The output matches the input in order and number when the call succeeds. After a failure it
  // holds only the properties done so far.
  out->clear();
  for (const auto& property : properties) {
    Property resolved;
    HRESULT hr = Resolve(property, &resolved, where);
    if (FAILED(hr)) return hr;
    if (property.named) {
      const PropertyName& name = *property.named;
      // The separator keeps the two kinds of name apart: the string name "5" ends in ":5" and the
      // numeric name 5 in "#5", so they never share a cache entry within one set.
      const std::string key =
          PropertySetText(name.set) +
          (name.kind == MNID_STRING ? ":" + name.name : "#" + std::to_string(name.id));
      auto known = namedIds_.find(key);
      if (known == namedIds_.end()) {
        // MAPINAMEID takes pointers to writable data, so the set and the wide name are copied into
        // locals that live until GetIDsFromNames has returned.
        GUID set = name.set;
        std::u16string wide = mapi::Utf8ToWide(name.name);
        MAPINAMEID id{};
        id.lpguid = &set;
        id.ulKind = name.kind;
        if (name.kind == MNID_STRING) {
          id.Kind.lpwstrName = reinterpret_cast<LPWSTR>(wide.data());
        } else {
          id.Kind.lID = name.id;
        }
        LPMAPINAMEID names[] = {&id};
        LPSPropTagArray tags = nullptr;
        hr = object->GetIDsFromNames(1, names, MAPI_CREATE, &tags);
        if (FAILED(hr)) return Fail(hr, where, "the named property " + key + " cannot be made");
        mapi::ProviderBuffer<SPropTagArray> holder(tags);
        // GetIDsFromNames can succeed as a call and still mark a single name as failed by giving
        // it the type PT_ERROR, so the tag has to be checked as well as the result.
        if (tags->cValues != 1 || PROP_TYPE(tags->aulPropTag[0]) == PT_ERROR) {
          return Fail(MAPI_E_NOT_ENOUGH_RESOURCES, where,
                      "no identifier left for the named property " + key);
        }
        // Only the identifier is cached, not the whole tag, since the same name may come again
        // with a value of another type.
        known = namedIds_.emplace(key, PROP_ID(tags->aulPropTag[0])).first;
      }
      // The type comes from the value, because the tag returned for a name carries no usable type.
      // Identifier 0x8001 with PT_LONG (3), for example, gives the tag 0x80010003.
      resolved.tag = PROP_TAG(property.value.type, known->second);
      resolved.named.reset();
    }
    out->push_back(std::move(resolved));
  }
  return S_OK;
}

// Resolves all properties first and then sets them in one SetProps call. It succeeds only if the
// store took each of them: a partial success is reported as a failure. An empty list touches
// nothing and succeeds.
HRESULT Loader::SetAll(IMAPIProp* object, const std::vector<Property>& properties,
                       const JsonPlace& where) {
  std::vector<Property> tagged;
  HRESULT hr = Tagged(object, properties, &tagged, where);
  if (FAILED(hr) || tagged.empty()) return hr;
  ULONG count = 0;
  LPSPropValue values = nullptr;
  hr = ToPropArray(tagged, &count, &values);
  if (FAILED(hr)) return Fail(hr, where, "out of memory");
  mapi::ProviderBuffer<SPropValue> holder(values);
  LPSPropProblemArray problems = nullptr;
  hr = object->SetProps(count, values, &problems);
  // Taken over before the result is looked at, so that the problem array is freed on each way out.
  mapi::ProviderBuffer<SPropProblemArray> problemHolder(problems);
  if (FAILED(hr)) return Fail(hr, where, "the properties cannot be set");
  // SetProps answers success even when it refused single properties and lists those here. The
  // first one is reported, under the tag the store knows it by, which for a named property is the
  // identifier assigned above.
  if (problems != nullptr && problems->cProblem > 0) {
    const SPropProblem& problem = problems->aProblem[0];
    const JsonPlace at = where.At(fmt::kPropertiesKey);
    return Fail(problem.scode, at.At(TagText(problem.ulPropTag)),
                "the store refuses this property");
  }
  return S_OK;
}

// ---- Messages -----------------------------------------------------------------------------------

bool Has(const std::vector<Property>& properties, ULONG tag) {
  // Compares identifiers without their types, so a property given with another type still counts
  // as present and gets no default beside it. Named properties are passed over, as their tag does
  // not identify them before Tagged has run.
  for (const auto& p : properties) {
    if (!p.named && PROP_ID(p.tag) == PROP_ID(tag)) return true;
  }
  return false;
}

// For types whose value is kept in value.integer, here times and longs; the type is taken from the
// tag.
Property Scalar(ULONG tag, int64_t integer) {
  Property p;
  p.tag = tag;
  p.value.type = PROP_TYPE(tag);
  p.value.integer = integer;
  return p;
}

// Creates the message, fills in defaults the description left out, sets properties, recipients and
// attachments, and saves it last. `index` is the message's position in its folder, counting those
// that were there before an append; it matters only for the default search key.
HRESULT Loader::WriteMessage(IMAPIFolder* folder, const Message& message, bool associated,
                             const std::string& folderKey, size_t index, const JsonPlace& where) {
  MapiPtr<IMessage> created;
  HRESULT hr = folder->CreateMessage(nullptr, associated ? MAPI_ASSOCIATED : 0, created.put());
  if (FAILED(hr)) return Fail(hr, where, "the message cannot be created");

  // A copy, because defaults are added to it while the description's message stays as it was
  // given.
  std::vector<Property> properties = message.properties;
  // Worked out once, before any default is added, so that a message lacking both times gets the
  // same value for creation and last modification.
  const int64_t time = DefaultMessageTime(properties);
  for (ULONG tag : {PR_CREATION_TIME, PR_LAST_MODIFICATION_TIME}) {
    if (!Has(properties, tag)) properties.push_back(Scalar(tag, time));
  }
  // The store would mark a message without flags as an unsent draft; a description's message
  // without flags is an unread one.
  if (!Has(properties, PR_MESSAGE_FLAGS)) properties.push_back(Scalar(PR_MESSAGE_FLAGS, 0));
  if (!Has(properties, PR_SEARCH_KEY)) {
    Property key;
    key.tag = PR_SEARCH_KEY;
    key.value.type = PT_BINARY;
    // Derived from folder key, list and position rather than drawn at random. When appending to a
    // folder that holds 3 messages, the first new one uses position 3, so it does not repeat the
    // key derived for position 0.
    key.value.bytes = DefaultSearchKey(folderKey, associated, index);
    properties.push_back(std::move(key));
  }
  hr = SetAll(created.get(), properties, where);
  if (FAILED(hr)) return hr;

  if (!message.recipients.empty()) {
    const size_t n = message.recipients.size();
    auto list = mapi::AllocateBuffer<ADRLIST>(CbNewADRLIST(n));
    if (!list) return Fail(MAPI_E_NOT_ENOUGH_MEMORY, where, "out of memory");
    // Has to be zero before the guard below exists, since the guard frees as many value blocks as
    // this count says.
    list->cEntries = 0;
    // Each entry's values are their own block, as ModifyRecipients takes them; freed below.
    struct Entries {
      ADRLIST* list;
      // Runs before `list` itself is freed, because locals are destroyed in reverse order; the
      // entries are still readable then.
      ~Entries() {
        for (ULONG i = 0; i < list->cEntries; ++i) MAPIFreeBuffer(list->aEntries[i].rgPropVals);
      }
    } entries{list.get()};
    for (size_t i = 0; i < n; ++i) {
      std::vector<Property> recipient;
      const JsonPlace at = where.At(fmt::kRecipientsKey, i);
      // Tagged is called on the message, because a recipient is no property object of its own and
      // its named properties take their identifiers through the message.
      hr = Tagged(created.get(), message.recipients[i].properties, &recipient, at);
      if (FAILED(hr)) return hr;
      // Tagged has already turned named properties into plain ones, so this compares real
      // identifiers. A recipient without a type becomes a "To" recipient.
      if (!Has(recipient, PR_RECIPIENT_TYPE))
        recipient.push_back(Scalar(PR_RECIPIENT_TYPE, MAPI_TO));
      ULONG count = 0;
      LPSPropValue values = nullptr;
      hr = ToPropArray(recipient, &count, &values);
      if (FAILED(hr)) return Fail(hr, at, "out of memory");
      list->aEntries[i].ulReserved1 = 0;
      list->aEntries[i].cValues = count;
      list->aEntries[i].rgPropVals = values;
      // Raised only once the entry is complete. If the third recipient fails, the count is 2 and
      // the guard frees exactly the two blocks that were filled.
      list->cEntries = static_cast<ULONG>(i + 1);
    }
    hr = created->ModifyRecipients(MODRECIP_ADD, list.get());
    if (FAILED(hr))
      return Fail(hr, where.At(fmt::kRecipientsKey), "the recipients cannot be added");
  }

  for (size_t i = 0; i < message.attachments.size(); ++i) {
    const JsonPlace at = where.At(fmt::kAttachmentsKey, i);
    ULONG number = 0;
    MapiPtr<IAttach> attachment;
    // The number given to the attachment is not needed, as the object itself is used until it is
    // saved.
    hr = created->CreateAttach(nullptr, 0, &number, attachment.put());
    if (FAILED(hr)) return Fail(hr, at, "the attachment cannot be created");
    hr = SetAll(attachment.get(), message.attachments[i].properties, at);
    if (FAILED(hr)) return hr;
    // An attachment becomes part of the message only by its own save, and that has to come before
    // the message's save below.
    hr = attachment->SaveChanges(0);
    if (FAILED(hr)) return Fail(hr, at, "the attachment cannot be saved");
  }
  // Until this call the message exists only as an open object; returning early anywhere above
  // leaves it unsaved in the folder.
  hr = created->SaveChanges(0);
  if (FAILED(hr)) return Fail(hr, where, "the message cannot be saved");
  return S_OK;
}

// ---- Folders and stores -------------------------------------------------------------------------

// Every folder of the tree, before any message, so that references between folders can be
// resolved.  When appending, a folder that is there already is used as it is (its properties and
// forms kept); only folders made here get the description's properties and forms.
HRESULT Loader::MakeFolders(IMAPIFolder* parent, const Folder& folder, const std::string& path,
                            const JsonPlace& where) {
  for (size_t i = 0; i < folder.folders.size(); ++i) {
    const Folder& child = folder.folders[i];
    const JsonPlace at = where.At(fmt::kFoldersKey, i);
    // The key under which references and messages find the folder: "Inbox" directly below the top,
    // "Inbox@Work" for its subfolder "Work". TargetOf builds its keys in the same way, and the two
    // have to stay alike.
    const std::string childPath = path.empty() ? child.name : path + "@" + child.name;
    std::string comment;
    std::vector<Property> others;
    for (const auto& p : child.properties) {
      // The comment is an argument of CreateFolder, so it is taken out of the properties that are
      // set afterwards.
      if (!p.named && p.tag == PR_COMMENT_A) {
        comment = p.value.bytes;
      } else {
        others.push_back(p);
      }
    }
    MapiPtr<IMAPIFolder> made;
    bool existed = false;
    // Called without OPEN_IF_EXISTS on purpose: the collision is what tells a folder that was
    // there from one made now. In a new store a collision stays an error, as it means two siblings
    // of one name.
    HRESULT hr = parent->CreateFolder(
        FOLDER_GENERIC, const_cast<char*>(child.name.c_str()),
        comment.empty() ? nullptr : const_cast<char*>(comment.c_str()), nullptr, 0, made.put());
    if (hr == MAPI_E_COLLISION && append_) {
      existed = true;
      hr = parent->CreateFolder(FOLDER_GENERIC, const_cast<char*>(child.name.c_str()), nullptr,
                                nullptr, OPEN_IF_EXISTS, made.put());
    }
    if (FAILED(hr)) return Fail(hr, at, "the folder cannot be created");
    // A folder found in place keeps its own comment too, since the second CreateFolder call passes
    // none.
    if (!existed) {
      hr = SetAll(made.get(), others, at);
      if (FAILED(hr)) return hr;
      for (size_t f = 0; f < child.forms.size(); ++f) {
        hr = forms::AddFolderForm(made.get(), child.forms[f]);
        if (FAILED(hr)) return Fail(hr, at.At(fmt::kFormsKey, f), "the form cannot be kept");
      }
    }
    MadeFolder entry;
    hr = ReadEntryId(made.get(), PR_ENTRYID, &entry.entryId);
    if (FAILED(hr)) return Fail(hr, at, "the folder has no entry identifier");
    if (existed) {
      // Has to happen before any message is written, or the new messages would be counted as old
      // ones. Folders made here get no entry, which Take reads as zero.
      hr = CountContents(made.get(), childPath, true);
      if (FAILED(hr)) return Fail(hr, at, "the folder's contents cannot be counted");
    }
    // The map keeps its own reference so that the folder stays open for its messages, while `made`
    // serves as the parent in the recursion below.
    entry.folder = made.Share();
    folders_[childPath] = std::move(entry);
    hr = MakeFolders(made.get(), child, childPath, at);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Appending: how many messages and associated messages (form messages not counted) the folder
// holds already, so that the positions in default search keys go on from there.
HRESULT Loader::CountContents(IMAPIFolder* folder, const std::string& key, bool withForms) {
  SizedSPropTagArray(2, tags) = {2, {PR_CONTENT_COUNT, PR_ASSOC_CONTENT_COUNT}};
  ULONG count = 0;
  LPSPropValue values = nullptr;
  HRESULT hr = folder->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
  if (FAILED(hr)) return hr;
  mapi::ProviderBuffer<SPropValue> holder(values);
  // A count the store cannot give comes back with the type PT_ERROR instead of failing the call,
  // and is taken as zero.
  size_t messages = PROP_TYPE(values[0].ulPropTag) == PT_LONG ? values[0].Value.l : 0;
  size_t associated = PROP_TYPE(values[1].ulPropTag) == PT_LONG ? values[1].Value.l : 0;
  if (withForms) {
    std::vector<forms::FormDefinition> registry;
    hr = forms::ReadFolderRegistry(folder, &registry);
    if (FAILED(hr)) return hr;
    // Form definitions are kept as associated messages but are not listed as such in a
    // description. With 5 associated messages and 2 forms, positions go on from 3. The minimum
    // keeps the unsigned difference from wrapping below zero.
    associated -= std::min(associated, registry.size());
  }
  counts_[key] = {messages, associated};
  return S_OK;
}

// On a failure before bulk mode is set up, the store is closed here or left without a database. On
// a later one it stays in current_, still in bulk mode, so that Finish rolls it back.
HRESULT Loader::BeginStore(size_t index) {
  const Store& store = profile_.stores[index];
  const JsonPlace description;
  const JsonPlace where = description.At(fmt::kStoresKey, index);
  const std::filesystem::path& file = files_[index];
  HRESULT hr = S_OK;
  // A new store is made from scratch over whatever the file held; an append opens the file as it
  // is.
  if (!append_) {
    hr = mapi::StoreDb::Create(file, store.name, QV_STORE_REPLACE);
    if (FAILED(hr)) return Fail(hr, where, "the store file " + file.string() + " cannot be made");
  }
  hr = mapi::StoreDb::Open(file, &current_.db);
  if (FAILED(hr)) return Fail(hr, where, "the store " + file.string() + " cannot be opened");
  hr = mapi::CreateStoreObject(current_.db, true, current_.store.put());
  if (FAILED(hr)) return Fail(hr, where, "the store " + file.string() + " cannot be opened");
  hr = current_.db->BeginBulk();
  if (SUCCEEDED(hr)) {
    // SQLite reads a negative cache size as KiB rather than pages, so this asks for 65536 KiB, or
    // 64 MiB. It comes after BeginBulk, whose own cache setting would otherwise replace it.
    hr = current_.db->db().Exec(("PRAGMA cache_size = -" + std::to_string(kLoadCacheKiB)).c_str());
    if (FAILED(hr)) (void)current_.db->EndBulk(false);
  }
  if (FAILED(hr)) {
    // With the database gone, EndStore sees no open store and does not end the bulk mode a second
    // time.
    current_.db.reset();
    return Fail(hr, where, "the store cannot be written");
  }

  std::string entryId;
  MapiPtr<IMAPIFolder> top;
  hr = ReadEntryId(current_.store.get(), PR_IPM_SUBTREE_ENTRYID, &entryId);
  if (SUCCEEDED(hr)) hr = OpenFolder(current_.store.get(), entryId, MAPI_BEST_ACCESS, &top);
  if (FAILED(hr)) return Fail(hr, where, "the store has no interpersonal tree");
  hr = ReadEntryId(top.get(), PR_STORE_RECORD_KEY, &recordKey_);
  if (FAILED(hr)) return Fail(hr, where, "the store has no record key");
  // All of this belongs to the store before and has to go before the first folder is made: paths
  // recur from store to store, and a stale entry would send messages or references to the wrong
  // folder.
  folders_.clear();
  counts_.clear();
  namedIds_.clear();
  for (auto& special : special_) special.reset();
  if (append_) {
    // The top folder is never passed to CountContents by MakeFolders, which handles only
    // subfolders, so it is counted here.
    hr = CountContents(top.get(), "", true);
    if (FAILED(hr)) return Fail(hr, where, "the folder's contents cannot be counted");
  } else {
    for (size_t f = 0; f < store.top.forms.size(); ++f) {
      hr = forms::AddFolderForm(top.get(), store.top.forms[f]);
      if (FAILED(hr)) return Fail(hr, where.At(fmt::kFormsKey, f), "the form cannot be kept");
    }
  }
  // Entered before the subfolders are made, so that their properties can already refer to the top
  // folder by the empty path.
  folders_[""] = MadeFolder{top.Share(), entryId};
  return MakeFolders(top.get(), store.top, "", where);
}

// Takes the store out of current_ first, so that a second call finds nothing to end. It can be
// called when no store is open, as happens before the first one is begun.
HRESULT Loader::EndStore(bool commit) {
  OpenStore store = std::move(current_);
  current_ = OpenStore{};
  // The folder objects are let go before the bulk mode ends.
  folders_.clear();
  for (auto& special : special_) special.reset();
  if (!store.db) return S_OK;
  if (append_ && commit) {
    // Appended stores are committed together at the end, so that a failure in a later store
    // leaves the earlier ones as they were.
    appended_.push_back(std::move(store));
    return S_OK;
  }
  // The result counts only for a commit. A rollback follows a failure that is already known, and
  // its own result would add nothing.
  const HRESULT ended = store.db->EndBulk(commit);
  if (commit && FAILED(ended)) {
    const JsonPlace top;
    // begun_ is raised after this call when the next store follows, so begun_ - 1 is still the
    // store that is ending.
    return Fail(ended, top.At(fmt::kStoresKey, begun_ - 1), "the store cannot be written");
  }
  return S_OK;
}

// Ends the current store and begins the next until `store` is open; it does nothing when it is
// open already. Stores without messages are passed through on the way: with begun_ at 1 and a
// message for store 3, stores 1 and 2 are begun and ended with just their folders and forms, then
// 3 is begun. Once anything has failed it answers that failure and begins nothing more.
HRESULT Loader::BeginStoresUpTo(size_t store) {
  while (SUCCEEDED(failed_) && begun_ <= store) {
    HRESULT hr = EndStore(true);
    if (SUCCEEDED(hr)) hr = BeginStore(begun_++);
    if (FAILED(hr)) return hr;
  }
  return failed_;
}

// The folder a message goes into, and the key of its default search key.
HRESULT Loader::TargetOf(const MessagePlace& place, IMAPIFolder** folder, std::string* key) {
  // The caller has checked this index against the number of stores and has made this store the
  // current one.
  const Store& store = profile_.stores[place.store];
  if (place.special != MessagePlace::Folder::kTree) {
    const bool common = place.special == MessagePlace::Folder::kCommonViews;
    const char* name = common ? fmt::kCommonViewsKey : fmt::kViewsKey;
    *key = std::string("#") + name;
    // Opened on first use and kept for the rest of the store, so that a store without views
    // messages never looks the folder up.
    MapiPtr<IMAPIFolder>& special = special_[common ? 0 : 1];
    if (!special) {
      const JsonPlace top;
      const JsonPlace where = top.At(fmt::kStoresKey, place.store);
      std::string entryId;
      HRESULT hr = ReadEntryId(current_.store.get(),
                               common ? PR_COMMON_VIEWS_ENTRYID : PR_VIEWS_ENTRYID, &entryId);
      if (SUCCEEDED(hr)) {
        hr = OpenFolder(current_.store.get(), entryId, MAPI_BEST_ACCESS, &special);
      }
      // Runs only on the first use, before the first message goes into the folder, so the count
      // holds the old messages alone. The key is the one Take looks up.
      if (SUCCEEDED(hr) && append_) hr = CountContents(special.get(), *key, false);
      if (FAILED(hr)) return Fail(hr, where.At(name), "the store has no such folder");
    }
    *folder = special.get();
    return S_OK;
  }
  // Follows the indices down from the top folder: {2, 0} is the first subfolder of the top's third
  // subfolder, and an empty list is the top folder itself, with the empty key.
  const Folder* at = &store.top;
  key->clear();
  for (size_t index : place.folder) {
    // The indices may come from a second reading of the description, whose tree can differ from
    // the one in profile_ if the text was changed in between.
    if (index >= at->folders.size()) {
      return Fail(MAPI_E_CORRUPT_DATA, place.where, "the description changed while it was read");
    }
    at = &at->folders[index];
    *key = key->empty() ? at->name : *key + "@" + at->name;
  }
  *folder = folders_.at(*key).folder.get();
  return S_OK;
}

// Answers false to make the reader stop. `error` then gets the first failure of the load, which
// may be older than this message.
bool Loader::Take(const MessagePlace& place, Message&& message, std::string* error) {
  // The index is checked before any store is begun, so a place outside the profile cannot run
  // BeginStoresUpTo past the end of its stores.
  HRESULT hr =
      place.store < profile_.stores.size()
          ? BeginStoresUpTo(place.store)
          : Fail(MAPI_E_CORRUPT_DATA, place.where, "the description changed while it was read");
  IMAPIFolder* folder = nullptr;
  std::string key;
  if (SUCCEEDED(hr)) hr = TargetOf(place, &folder, &key);
  if (SUCCEEDED(hr)) {
    // There are entries only when appending, and only for folders that existed before; in all
    // other cases positions start at zero.
    const auto count = counts_.find(key);
    const size_t before = count == counts_.end() ? 0
                          : place.associated     ? count->second.second
                                                 : count->second.first;
    hr = WriteMessage(folder, message, place.associated, key, before + place.index, place.where);
  }
  if (SUCCEEDED(hr)) return true;
  *error = *error_;
  return false;
}

// The last call of a load. The order matters: the remaining stores are begun first, then the
// decision to commit is taken, and only then are the current store and the waiting ones ended.
HRESULT Loader::Finish(bool commit) {
  // The test for an empty list also keeps size() - 1 from wrapping round. The results of the calls
  // here can be ignored because Fail has recorded them in failed_.
  if (commit && SUCCEEDED(failed_) && !profile_.stores.empty()) {
    (void)BeginStoresUpTo(profile_.stores.size() - 1);
  }
  // Looked at again because beginning the last stores may have failed just now.
  commit = commit && SUCCEEDED(failed_);
  (void)EndStore(commit);
  for (auto& store : appended_) {
    // failed_ is read anew for each store, so once one commit fails, the stores after it are
    // rolled back. Those committed before it stay committed.
    const HRESULT ended = store.db->EndBulk(commit && SUCCEEDED(failed_));
    if (FAILED(ended) && SUCCEEDED(failed_)) {
      Fail(ended, JsonPlace(), "a store cannot be written");
    }
  }
  appended_.clear();
  return failed_;
}

// ---- The address book ---------------------------------------------------------------------------

struct AbLoad {
  // Borrowed from LoadAddressBook, which owns the database for the whole load.
  addrbook::AbDatabase* db;
  std::map<std::string, int64_t> entries;     // id -> object
  std::map<std::string, int64_t> containers;  // path -> object
  // The distribution lists with their descriptions, gathered while the entries are made; members
  // are added afterwards. The pointers lead into the AddressBook being loaded.
  std::vector<std::pair<int64_t, const AddressBookEntry*>> lists;
};

// Makes each container, then its entries, then its subcontainers, so that a parent's object number
// is known before anything is put below it. The outermost containers have the parent 0. It stops
// at the first failure and leaves reporting to the caller.
HRESULT AddContainers(AbLoad& load, const std::vector<AddressBookContainer>& containers,
                      int64_t parent, const std::string& parentPath) {
  for (const auto& container : containers) {
    std::vector<Property> properties = container.properties;
    Property name;
    name.tag = PR_DISPLAY_NAME_A;
    name.value.type = PT_STRING8;
    name.value.bytes = container.name;
    // The name is kept apart from the properties in a description, so it is added here as the
    // display name.
    properties.push_back(std::move(name));
    int64_t id = 0;
    HRESULT hr = load.db->Create(MAPI_ABCONT, parent, "", properties, &id);
    if (FAILED(hr)) return hr;
    const std::string path =
        parentPath.empty() ? container.name : parentPath + "@" + container.name;
    load.containers[path] = id;
    for (const auto& entry : container.entries) {
      int64_t entryId = 0;
      const ULONG kind =
          entry.kind == AddressBookEntry::Kind::kDistList ? MAPI_DISTLIST : MAPI_MAILUSER;
      hr = load.db->Create(kind, id, entry.id, entry.properties, &entryId);
      if (FAILED(hr)) return hr;
      // An entry without an id can still be looked at in the book, but no list can name it as a
      // member.
      if (!entry.id.empty()) load.entries[entry.id] = entryId;
      if (kind == MAPI_DISTLIST) load.lists.emplace_back(entryId, &entry);
    }
    hr = AddContainers(load, container.containers, id, path);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Runs in one transaction that is committed only when containers, members and search path have all
// gone in.
HRESULT Loader::LoadAddressBook(const AddressBook& book, const std::filesystem::path& file) {
  const JsonPlace top;
  const JsonPlace where = top.At(fmt::kAddressBookKey);
  std::unique_ptr<addrbook::AbDatabase> db;
  HRESULT hr = addrbook::AbDatabase::Open(file, &db);
  if (FAILED(hr)) return Fail(hr, where, "the address book " + file.string() + " cannot be made");
  mapi::Transaction transaction(db->database());
  if (FAILED(transaction.status())) return Fail(transaction.status(), where, "cannot be written");
  AbLoad load{db.get(), {}, {}, {}};
  hr = AddContainers(load, book.containers, 0, "");
  // A second pass over the lists, because a list may have members that come later in the
  // description or in another container; by now all entries have their object numbers.
  for (const auto& [list, entry] : load.lists) {
    for (const auto& member : entry->members) {
      if (FAILED(hr)) break;
      // Members are given by entry id, and each has to belong to an entry of this book, since at()
      // throws for an unknown one. The container paths of the search path below follow the same
      // rule.
      hr = db->AddMember(list, load.entries.at(member));
    }
  }
  if (SUCCEEDED(hr) && !book.searchPath.empty()) {
    std::vector<int64_t> path;
    // Paths are written as AddContainers joins them, such as "Contacts@Team" for a container below
    // another, and their order is kept.
    for (const auto& name : book.searchPath) path.push_back(load.containers.at(name));
    hr = db->SetSearchPath(path);
  }
  if (SUCCEEDED(hr)) hr = transaction.Commit();
  if (FAILED(hr)) return Fail(hr, where, "the address book cannot be written");
  return S_OK;
}

// Hands every message of `folder` and its subfolders to `sink`, as the reader would.
bool WalkFolder(MessageSink& sink, size_t store, MessagePlace::Folder special,
                std::vector<size_t>& indices, const Folder& folder, const JsonPlace& where,
                std::string* error) {
  for (bool associated : {false, true}) {
    const std::vector<Message>& list = associated ? folder.associated : folder.messages;
    for (size_t i = 0; i < list.size(); ++i) {
      const JsonPlace at = where.At(associated ? fmt::kAssociatedKey : fmt::kMessagesKey, i);
      // The profile is constant and Take wants a message it may consume, so each one is copied
      // just before it is handed over; only one copy exists at a time.
      Message message = list[i];
      if (!sink.Take(MessagePlace{store, special, indices, associated, i, at}, std::move(message),
                     error)) {
        return false;
      }
    }
  }
  // Only the tree has subfolders to walk; the two views folders are single folders.
  if (special != MessagePlace::Folder::kTree) return true;
  for (size_t i = 0; i < folder.folders.size(); ++i) {
    const JsonPlace at = where.At(fmt::kFoldersKey, i);
    // One vector serves the whole walk. It is pushed before and popped after each subfolder, also
    // when the walk stops, so a caller gets it back as it was.
    indices.push_back(i);
    const bool walked = WalkFolder(sink, store, special, indices, folder.folders[i], at, error);
    indices.pop_back();
    if (!walked) return false;
  }
  return true;
}

// Writes the messages of every store: read again from `messages`, or those `profile` holds.
HRESULT WriteStores(Loader& loader, const Profile& profile, MessageSource* messages,
                    std::string* error) {
  // Kept apart from `error`, which the loader writes itself: a reader's text put there first would
  // keep Fail from recording a failure met in Finish.
  std::string why;
  bool read = true;
  if (messages != nullptr) {
    read = messages->Read(&loader, &why);
  } else {
    const JsonPlace top;
    // One store after the other, in the order of the profile, as Take needs it.
    for (size_t s = 0; read && s < profile.stores.size(); ++s) {
      const Store& store = profile.stores[s];
      const JsonPlace where = top.At(fmt::kStoresKey, s);
      const JsonPlace common = where.At(fmt::kCommonViewsKey);
      const JsonPlace views = where.At(fmt::kViewsKey);
      std::vector<size_t> indices;
      read = WalkFolder(loader, s, MessagePlace::Folder::kTree, indices, store.top, where, &why) &&
             WalkFolder(loader, s, MessagePlace::Folder::kCommonViews, indices, store.commonViews,
                        common, &why) &&
             WalkFolder(loader, s, MessagePlace::Folder::kViews, indices, store.views, views, &why);
    }
  }
  // Called even when reading failed, because the open store and the waiting ones have to be rolled
  // back. A failure of the loader comes before one of the reader: when Take stopped the reading,
  // its text is already in `error`.
  const HRESULT hr = loader.Finish(read);
  if (FAILED(hr)) return hr;
  if (!read) {
    // The loader took every message; reading the description again failed by itself.
    *error = why;
    return MAPI_E_CORRUPT_DATA;
  }
  return S_OK;
}

}  // namespace

// ---- The profile --------------------------------------------------------------------------------

std::filesystem::path ProfileDataDirectory(const std::string& profileName) {
  // Letters, digits, "-" and "_" stay, and each other byte becomes "%" and two hexadecimal digits:
  // "My Mail" gives "My%20Mail". Since "%" itself becomes "%25", different names give different
  // text. Dots and slashes are replaced too, so a name such as ".." becomes "%2E%2E" and stays one
  // directory below "profiles".
  std::string safe;
  // Read as unsigned, so that bytes from 0x80 up print as two digits, such as %C3, and fit the
  // four characters of `hex` with the final zero.
  for (unsigned char c : profileName) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_') {
      safe += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      safe += hex;
    }
  }
  return config::DataDir() / "profiles" / safe;
}

// For a profile that holds its messages itself: with no source given, WriteStores walks the
// profile instead of reading a description again.
HRESULT LoadProfile(const Profile& profile, const std::string& profileName,
                    const std::filesystem::path& storePath, bool replaceAnyFile,
                    std::string* error) {
  return LoadProfile(profile, nullptr, profileName, storePath, replaceAnyFile, error);
}

HRESULT AppendToProfile(const Profile& profile, MessageSource* messages,
                        const std::string& profileName, std::string* error) {
  // Fail writes only into an empty text, so whatever the caller left here has to go first.
  error->clear();
  if (!profile.addressBook.containers.empty() || !profile.addressBook.searchPath.empty() ||
      !profile.forms.empty()) {
    *error =
        "a description to append holds stores only (its address book and forms would "
        "replace the profile's)";
    return MAPI_E_INVALID_PARAMETER;
  }
  QvProfileSpec* spec = nullptr;
  HRESULT hr = QvGetProfile(profileName.c_str(), &spec);
  if (FAILED(hr)) {
    *error = "no profile \"" + profileName + "\" to append to (" + CodeText(hr) + ")";
    return hr;
  }
  mapi::ProviderBuffer<QvProfileSpec> holder(spec);
  std::vector<std::filesystem::path> files;
  // All stores are looked up before the first is opened, so a wrong name is reported with nothing
  // written. The files are gathered in the description's order, which is how the loader finds
  // them.
  for (const auto& store : profile.stores) {
    const QvProfileStore* found = nullptr;
    for (ULONG i = 0; i < spec->storeCount && found == nullptr; ++i) {
      const char* name = spec->stores[i].displayName;
      // Names are compared exactly, and the first store of that name is taken. A store of the
      // profile that the description does not name is left alone.
      if (name != nullptr && store.name == name) found = &spec->stores[i];
    }
    if (found == nullptr) {
      *error = "the profile \"" + profileName + "\" has no store named \"" + store.name + "\"";
      return MAPI_E_NOT_FOUND;
    }
    files.emplace_back(found->path);
  }
  Loader loader(profile, std::move(files), true, error);
  return WriteStores(loader, profile, messages, error);
}

// Writes everything to building files, moves them into place together and saves the profile last.
// Until Replace is called, the files of an existing profile are not written to, so a failed load
// leaves it usable.
HRESULT LoadProfile(const Profile& profile, MessageSource* messages, const std::string& profileName,
                    const std::filesystem::path& storePath, bool replaceAnyFile,
                    std::string* error) {
  error->clear();
  if (profileName.empty()) {
    *error = "no profile name";
    return MAPI_E_INVALID_PARAMETER;
  }
  // One path can serve one store only; with two or more stores they would all be written to the
  // same file.
  if (!storePath.empty() && profile.stores.size() != 1) {
    *error = "a store path is given, but the description has " +
             std::to_string(profile.stores.size()) + " stores";
    return MAPI_E_INVALID_PARAMETER;
  }
  const std::filesystem::path directory = ProfileDataDirectory(profileName);
  HRESULT hr = MakePrivateDirectory(directory, error);
  if (FAILED(hr)) return hr;

  // The stores, then the address book and the forms registry.
  std::vector<std::filesystem::path> finals;
  // For two stores the list is store1.qvstore, store2.qvstore, addressbook.db and forms.json, at
  // the indices 0 to 3. The same indices are used for files.building() and files.final().
  for (size_t i = 0; i < profile.stores.size(); ++i) {
    finals.push_back(!storePath.empty()
                         ? storePath
                         : directory / ("store" + std::to_string(i + 1) + ".qvstore"));
  }
  const size_t addressBook = finals.size();
  finals.push_back(directory / "addressbook.db");
  const size_t formsRegistry = finals.size();
  finals.push_back(directory / "forms.json");
  // Comes before RemoveLeftovers and all writing, so that a refusal leaves the directory's files
  // untouched.
  hr = CheckFileOwners(profileName, directory, finals, replaceAnyFile, error);
  if (FAILED(hr)) return hr;
  RemoveLeftovers(finals);

  ProfileFiles files(finals);
  std::vector<std::filesystem::path> storeFiles;
  for (size_t i = 0; i < profile.stores.size(); ++i) storeFiles.push_back(files.building(i));
  Loader loader(profile, std::move(storeFiles), false, error);
  // When this returns, the stores are ended and their databases released by the loader, which they
  // have to be before their files are moved.
  hr = WriteStores(loader, profile, messages, error);
  if (SUCCEEDED(hr)) hr = loader.LoadAddressBook(profile.addressBook, files.building(addressBook));
  if (FAILED(hr)) return hr;
  hr = forms::WritePersonalRegistry(files.building(formsRegistry), profile.forms);
  if (FAILED(hr)) {
    *error = files.final(formsRegistry).string() + ": cannot be written";
    return hr;
  }

  // Everything is written: move it all into place, then name it in the profile.
  hr = files.Replace(error);
  if (FAILED(hr)) return hr;
  std::vector<std::string> paths;
  std::vector<QvProfileStore> stores;
  // A loop of its own: the pointers taken in the next one lead into these strings, and a vector
  // still growing could move them and leave the pointers dangling.
  for (size_t i = 0; i < profile.stores.size(); ++i) paths.push_back(finals[i].string());
  for (size_t i = 0; i < profile.stores.size(); ++i) {
    stores.push_back({profile.stores[i].name.c_str(), paths[i].c_str(),
                      profile.stores[i].isDefault ? TRUE : FALSE});
  }
  // Named strings rather than temporaries, because the specification keeps only pointers that have
  // to hold until QvSaveProfile returns.
  const std::string addressBookText = finals[addressBook].string();
  const std::string formsText = finals[formsRegistry].string();
  // Set to zero first, so that a field not named below is null or 0.
  QvProfileSpec spec{};
  spec.name = profileName.c_str();
  spec.stores = stores.data();
  spec.storeCount = static_cast<ULONG>(stores.size());
  spec.addressBookPath = addressBookText.c_str();
  spec.formsRegistryPath = formsText.c_str();
  spec.identityName = profile.identityName.empty() ? nullptr : profile.identityName.c_str();
  spec.identityAddress =
      profile.identityAddress.empty() ? nullptr : profile.identityAddress.c_str();
  hr = QvSaveProfile(&spec, QV_PROFILE_REPLACE);
  if (FAILED(hr)) {
    // The new files are in place already, so a profile that cannot be saved has to have the move
    // taken back; Keep is reached only after the save has succeeded.
    files.Undo();
    *error = "the profile \"" + profileName + "\" cannot be saved (" + CodeText(hr) + ")";
    return hr;
  }
  files.Keep();
  return S_OK;
}

}  // namespace qv::store
