// IMAPIFolder: a folder's properties, its hierarchy and contents tables, messages and subfolders.
#include <cstring>

#include "entry_id.h"
#include "memory_table.h"
#include "prop_object.h"
#include "store_objects.h"

namespace qv::mapi {
namespace {

// Answers a folder's properties from two sources: values computed from its database row, and
// stored properties kept in a bag that OpenFolderObject loads before handing the object out. The
// tags below decide which source a property belongs to, for single reads, for the list of tags and
// for hierarchy rows. A new name or comment goes straight to the row, while stored properties are
// saved from the bag after a change. Child objects and tables are made by other functions, which
// receive the shared store and this folder's id.
constexpr ULONG kFolderComputed[] = {
    PR_ENTRYID,          PR_PARENT_ENTRYID, PR_RECORD_KEY,
    PR_STORE_RECORD_KEY, PR_STORE_ENTRYID,  PR_OBJECT_TYPE,
    PR_DISPLAY_NAME_A,   PR_COMMENT_A,      PR_FOLDER_TYPE,
    PR_CONTENT_COUNT,    PR_CONTENT_UNREAD, PR_ASSOC_CONTENT_COUNT,
    PR_SUBFOLDERS,       PR_CREATION_TIME,  PR_LAST_MODIFICATION_TIME,
    PR_ACCESS,           PR_ACCESS_LEVEL,   PR_DISPLAY_TYPE,
    PR_INSTANCE_KEY,
};

// Compares property ids without their types, so a tag that asks for a computed property in another
// type still counts as computed.
bool IsFolderComputed(ULONG id) {
  for (ULONG t : kFolderComputed) {
    if (PROP_ID(t) == id) return true;
  }
  return false;
}

// A folder's computed property from its row.
HRESULT FolderValue(const StoreDb& db, const FolderRow& f, ULONG tag, SPropValue* v, void* parent) {
  // The choice is made on the id alone; each branch below writes its own full tag into v, whatever
  // type the caller asked for.
  ULONG id = PROP_ID(tag);
  auto entryId = [&](int64_t folder, ULONG t) {
    auto e = MakeObjectEntryId(EntryKind::kFolder, db.guid(), folder);
    // Record keys are the identifier without its flag bytes.
    size_t skip = t == PR_RECORD_KEY ? 4 : 0;
    // Pointer and size move together: a record key starts 4 bytes into the entry identifier and is
    // 4 bytes shorter.
    return BinaryValue(t, e.data() + skip, e.size() - skip, v, parent);
  };
  auto number = [&](ULONG t, LONG n) {
    v->ulPropTag = t;
    v->Value.l = n;
    return S_OK;
  };
  // Splits a 64-bit time into the two halves of a FILETIME: 0x0000000200000001 gives low 1 and
  // high 2. The cast to unsigned keeps the sign bit out of the shift.
  auto time = [&](ULONG t, int64_t ft) {
    v->ulPropTag = t;
    v->Value.ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ft) & 0xFFFFFFFFu);
    v->Value.ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ft) >> 32);
    return S_OK;
  };
  if (id == PROP_ID(PR_ENTRYID)) return entryId(f.id, PR_ENTRYID);
  // A folder whose parent is 0 has none in the store, so it names itself as its parent.
  if (id == PROP_ID(PR_PARENT_ENTRYID))
    return entryId(f.parent ? f.parent : f.id, PR_PARENT_ENTRYID);
  if (id == PROP_ID(PR_RECORD_KEY)) return entryId(f.id, PR_RECORD_KEY);
  // The key is the row id's raw bytes in the machine's own byte order, not an entry identifier.
  if (id == PROP_ID(PR_INSTANCE_KEY))
    return BinaryValue(PR_INSTANCE_KEY, &f.id, sizeof(f.id), v, parent);
  if (id == PROP_ID(PR_DISPLAY_NAME_A)) return TextValue(PR_DISPLAY_NAME_A, f.name, v, parent);
  // An empty comment counts as a missing property. ComputedTags leaves the tag out in the same
  // case, so the list and the read agree.
  if (id == PROP_ID(PR_COMMENT_A)) {
    if (f.comment.empty()) return MAPI_E_NOT_FOUND;
    return TextValue(PR_COMMENT_A, f.comment, v, parent);
  }
  if (id == PROP_ID(PR_OBJECT_TYPE)) return number(PR_OBJECT_TYPE, MAPI_FOLDER);
  if (id == PROP_ID(PR_FOLDER_TYPE)) return number(PR_FOLDER_TYPE, static_cast<LONG>(f.type));
  if (id == PROP_ID(PR_CONTENT_COUNT))
    return number(PR_CONTENT_COUNT, static_cast<LONG>(f.contentCount));
  if (id == PROP_ID(PR_CONTENT_UNREAD))
    return number(PR_CONTENT_UNREAD, static_cast<LONG>(f.unreadCount));
  if (id == PROP_ID(PR_ASSOC_CONTENT_COUNT))
    return number(PR_ASSOC_CONTENT_COUNT, static_cast<LONG>(f.assocCount));
  if (id == PROP_ID(PR_DISPLAY_TYPE)) return number(PR_DISPLAY_TYPE, static_cast<LONG>(DT_FOLDER));
  if (id == PROP_ID(PR_ACCESS)) {
    return number(PR_ACCESS, MAPI_ACCESS_MODIFY | MAPI_ACCESS_READ | MAPI_ACCESS_DELETE |
                                 MAPI_ACCESS_CREATE_HIERARCHY | MAPI_ACCESS_CREATE_CONTENTS |
                                 MAPI_ACCESS_CREATE_ASSOCIATED);
  }
  if (id == PROP_ID(PR_ACCESS_LEVEL)) return number(PR_ACCESS_LEVEL, MAPI_MODIFY);
  if (id == PROP_ID(PR_SUBFOLDERS)) {
    v->ulPropTag = PR_SUBFOLDERS;
    v->Value.b = f.hasSubfolders;
    return S_OK;
  }
  if (id == PROP_ID(PR_CREATION_TIME)) return time(PR_CREATION_TIME, f.created);
  if (id == PROP_ID(PR_LAST_MODIFICATION_TIME)) return time(PR_LAST_MODIFICATION_TIME, f.modified);
  // Tags without a branch above end here, among them PR_STORE_RECORD_KEY and PR_STORE_ENTRYID from
  // the list.
  return StoreIdentityValue(db, tag, v, parent);
}

// One open folder. The access given at construction decides whether messages and subfolders may be
// created or deleted through it, and OpenEntry hands on no more access than that.
class Folder : public PropObject<IMAPIFolder> {
 public:
  Folder(std::shared_ptr<StoreDb> db, FolderRow row, bool writable)
      : PropObject(std::move(db), "IMAPIFolder", writable), row_(std::move(row)) {}

  // Fills the bag with the stored properties. It must run before the object is handed out, and it
  // is apart from the constructor so that a failure can be answered as a result code.
  HRESULT Load() { return store_->LoadProps(PropTable::kFolder, row_.id, &bag_); }

  MAPIMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    return QueryFor(riid, ppv, {&IID_IMAPIFolder, &IID_IMAPIContainer, &IID_IMAPIProp});
  }

  MAPIMETHOD(GetContentsTable)(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    if (!lppTable) return MAPI_E_INVALID_PARAMETER;
    *lppTable = nullptr;
    // The reference is looked up on the first call and then shared by all Folder objects. The
    // output is cleared before Check, so a failure asked for by a test still leaves a null
    // pointer.
    static fault::Point& p = Point("GetContentsTable");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (ulFlags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    return OpenContentsTable(store_, row_.id, (ulFlags & MAPI_ASSOCIATED) != 0, lppTable);
  }

  // Reads the whole hierarchy up front and moves the rows into a table in memory. Direct children
  // have depth 1; deeper levels are added only with CONVENIENT_DEPTH.
  MAPIMETHOD(GetHierarchyTable)(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    if (!lppTable) return MAPI_E_INVALID_PARAMETER;
    *lppTable = nullptr;
    static fault::Point& p = Point("GetHierarchyTable");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (ulFlags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    std::vector<PropRow> rows;
    if (HRESULT hr = AddChildren(row_.id, (ulFlags & CONVENIENT_DEPTH) != 0, 1, &rows); FAILED(hr))
      return hr;
    return CreateMemoryTable(
        std::move(rows),
        {PR_ENTRYID, PR_DISPLAY_NAME_A, PR_SUBFOLDERS, PR_CONTENT_COUNT, PR_FOLDER_TYPE, PR_DEPTH},
        lppTable);
  }

  MAPIMETHOD(OpenEntry)
  (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID, ULONG ulFlags, ULONG* lpulObjType,
   LPUNKNOWN* lppUnk) override {
    if (lppUnk) *lppUnk = nullptr;
    static fault::Point& p = Point("OpenEntry");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (!lpEntryID || cbEntryID == 0) {
      // A folder's own identifier when none is given.
      IMAPIFolder* f = nullptr;
      // Opens a second object on the same folder with this object's access; ulFlags is not
      // consulted on this path.
      if (HRESULT hr = OpenFolderObject(store_, row_.id, writable_, &f); FAILED(hr)) return hr;
      if (lpulObjType) *lpulObjType = MAPI_FOLDER;
      *lppUnk = f;
      return S_OK;
    }
    // Both sides must agree: a read-only folder asked for MAPI_MODIFY gives false here, and so
    // does a writable one when neither flag is set.
    bool write = writable_ && (ulFlags & (MAPI_MODIFY | MAPI_BEST_ACCESS));
    return OpenStoreEntry(store_, write, cbEntryID, lpEntryID, lpulObjType, lppUnk);
  }

  MAPIMETHOD(SetSearchCriteria)(LPSRestriction, LPENTRYLIST, ULONG) override {
    return MAPI_E_NO_SUPPORT;
  }
  // The outputs are cleared even though the call is not supported, so a caller that ignores the
  // result does not read leftover values.
  MAPIMETHOD(GetSearchCriteria)(ULONG, LPSRestriction* r, LPENTRYLIST* l, ULONG* s) override {
    if (r) *r = nullptr;
    if (l) *l = nullptr;
    if (s) *s = 0;
    return MAPI_E_NO_SUPPORT;
  }

  MAPIMETHOD(CreateMessage)(LPCIID, ULONG ulFlags, LPMESSAGE* lppMessage) override {
    if (!lppMessage) return MAPI_E_INVALID_PARAMETER;
    *lppMessage = nullptr;
    static fault::Point& p = Point("CreateMessage");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (!writable_) return MAPI_E_NO_ACCESS;
    return CreateMessageObject(store_, row_.id, (ulFlags & MAPI_ASSOCIATED) != 0, lppMessage);
  }

  MAPIMETHOD(CopyMessages)(LPENTRYLIST, LPCIID, LPVOID, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
    return MAPI_E_NO_SUPPORT;
  }

  // Deletes the named messages of this folder in one transaction. An entry that names no message
  // here is skipped and turns the answer into MAPI_W_PARTIAL_COMPLETION; the others are still
  // deleted. With two good identifiers and one malformed, two messages go and the warning is
  // returned. An empty list answers S_OK.
  MAPIMETHOD(DeleteMessages)(LPENTRYLIST lpMsgList, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
    static fault::Point& p = Point("DeleteMessages");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (!lpMsgList) return MAPI_E_INVALID_PARAMETER;
    if (!writable_) return MAPI_E_NO_ACCESS;
    Transaction t(store_->db());
    if (FAILED(t.status())) return t.status();
    bool partial = false;
    for (ULONG i = 0; i < lpMsgList->cValues; ++i) {
      const SBinary& b = lpMsgList->lpbin[i];
      ParsedEntryId parsed;
      MessageRow m;
      // The order matters: the kind and store are read only after a successful parse, and the
      // folder only after GetMessage has filled m. The last test keeps a caller from deleting
      // another folder's message through this one.
      if (FAILED(ParseEntryId(b.cb, b.lpb, &parsed)) || parsed.kind != EntryKind::kMessage ||
          parsed.store != store_->guid() || FAILED(store_->GetMessage(parsed.object, &m)) ||
          m.folder != row_.id) {
        partial = true;
        continue;
      }
      // Unlike a bad identifier, a failing delete ends the call before Commit, so the earlier
      // deletions of this list are not committed either.
      if (HRESULT hr = store_->DeleteMessage(parsed.object); FAILED(hr)) return hr;
    }
    if (HRESULT hr = t.Commit(); FAILED(hr)) return hr;
    return partial ? MAPI_W_PARTIAL_COMPLETION : S_OK;
  }

  MAPIMETHOD(CreateFolder)
  (ULONG ulFolderType, LPTSTR name, LPTSTR comment, LPCIID, ULONG ulFlags,
   LPMAPIFOLDER* lppFolder) override {
    if (!lppFolder) return MAPI_E_INVALID_PARAMETER;
    *lppFolder = nullptr;
    static fault::Point& p = Point("CreateFolder");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (!name || !*name) return MAPI_E_INVALID_PARAMETER;
    if (ulFlags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    if (ulFolderType != FOLDER_GENERIC) return MAPI_E_NO_SUPPORT;
    if (!writable_) return MAPI_E_NO_ACCESS;
    int64_t id = 0;
    // OPEN_IF_EXISTS turns a name clash into success, with id set to the folder already there;
    // without it the clash is an error.
    if (HRESULT hr = store_->CreateFolder(row_.id, name, comment ? comment : "", ulFolderType,
                                          (ulFlags & OPEN_IF_EXISTS) != 0, &id);
        FAILED(hr)) {
      return hr;
    }
    // Write access can be passed as true because a read-only parent was turned away above.
    return OpenFolderObject(store_, id, true, lppFolder);
  }

  MAPIMETHOD(CopyFolder)
  (ULONG, LPENTRYID, LPCIID, LPVOID, LPTSTR, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
    return MAPI_E_NO_SUPPORT;
  }

  MAPIMETHOD(DeleteFolder)
  (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG_PTR, LPMAPIPROGRESS, ULONG ulFlags) override {
    static fault::Point& p = Point("DeleteFolder");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (!writable_) return MAPI_E_NO_ACCESS;
    ParsedEntryId parsed;
    FolderRow f;
    // Only a direct child can be deleted: a grandchild exists in the store but has another parent,
    // so it answers MAPI_E_NOT_FOUND like an unknown identifier. GetFolder has to come before the
    // parent test, which reads f.
    if (FAILED(ParseEntryId(cbEntryID, reinterpret_cast<const BYTE*>(lpEntryID), &parsed)) ||
        parsed.kind != EntryKind::kFolder || parsed.store != store_->guid() ||
        FAILED(store_->GetFolder(parsed.object, &f)) || f.parent != row_.id) {
      return MAPI_E_NOT_FOUND;
    }
    // Both flags are needed; with just one of them the delete is not recursive.
    bool recursive = (ulFlags & DEL_FOLDERS) && (ulFlags & DEL_MESSAGES);
    return store_->DeleteFolder(parsed.object, recursive);
  }

  MAPIMETHOD(SetReadFlags)(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
    return MAPI_E_NO_SUPPORT;
  }
  MAPIMETHOD(GetMessageStatus)(ULONG, LPENTRYID, ULONG, ULONG* s) override {
    if (s) *s = 0;
    return MAPI_E_NO_SUPPORT;
  }
  MAPIMETHOD(SetMessageStatus)(ULONG, LPENTRYID, ULONG, ULONG, ULONG* s) override {
    if (s) *s = 0;
    return MAPI_E_NO_SUPPORT;
  }
  MAPIMETHOD(SaveContentsSort)(LPSSortOrderSet, ULONG) override { return MAPI_E_NO_SUPPORT; }
  MAPIMETHOD(EmptyFolder)(ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_SUPPORT; }

 protected:
  bool IsComputed(ULONG id) const override { return IsFolderComputed(id); }
  // Lists the computed tags this folder has now. PR_INSTANCE_KEY is left out of the list, though
  // it can still be read by tag and is present in hierarchy rows.
  std::vector<ULONG> ComputedTags() const override {
    std::vector<ULONG> tags;
    for (ULONG t : kFolderComputed) {
      if (t == PR_COMMENT_A && row_.comment.empty()) continue;
      if (t == PR_INSTANCE_KEY) continue;
      tags.push_back(t);
    }
    return tags;
  }
  // If the row cannot be read again the property fails, even one that does not change, such as
  // PR_ENTRYID.
  HRESULT Computed(ULONG tag, SPropValue* v, void* parent) override {
    // Counters change as messages are saved: read the row afresh.
    if (HRESULT hr = store_->GetFolder(row_.id, &row_); FAILED(hr)) return hr;
    return FolderValue(*store_, row_, tag, v, parent);
  }
  // Full tags are compared, so a name or comment given in another type is refused with
  // MAPI_E_COMPUTED like the other computed properties. A name must not be empty; a comment may
  // be, and then reads as not found.
  HRESULT SetComputed(const SPropValue& v) override {
    if (v.ulPropTag != PR_DISPLAY_NAME_A && v.ulPropTag != PR_COMMENT_A) return MAPI_E_COMPUTED;
    if (v.ulPropTag == PR_DISPLAY_NAME_A && (!v.Value.lpszA || !*v.Value.lpszA))
      return MAPI_E_INVALID_PARAMETER;
    Statement s = store_->db().Prepare(v.ulPropTag == PR_DISPLAY_NAME_A
                                           ? "UPDATE folders SET name = ?1 WHERE id = ?2"
                                           : "UPDATE folders SET comment = ?1 WHERE id = ?2");
    s.Bind(1, TextOf(v)).Bind(2, row_.id);
    int rc = s.Step();
    // An UPDATE that matches no row also ends in SQLITE_DONE, so success here does not prove the
    // folder exists; reading the row again does. That read also keeps row_ current for
    // ComputedTags, which does not refresh it.
    if (rc != SQLITE_DONE) return SqliteResult(rc);
    return store_->GetFolder(row_.id, &row_);
  }
  // Folder properties are written at once; SaveChanges has nothing left to do.
  HRESULT AfterChange() override {
    Transaction t(store_->db());
    if (FAILED(t.status())) return t.status();
    if (HRESULT hr = store_->SaveProps(PropTable::kFolder, row_.id, bag_, false); FAILED(hr))
      return hr;
    if (HRESULT hr = t.Commit(); FAILED(hr)) return hr;
    // Comes after the commit, so that a failed save leaves the changes marked as unsaved in the
    // bag.
    bag_.ClearChanges();
    return S_OK;
  }
  HRESULT DoSaveChanges(ULONG) override { return S_OK; }

 private:
  // Appends one row for each child, and with deep set each child's own subtree right after it, so
  // a parent precedes its descendants. Inbox holding Sub gives Inbox at depth 1, then Sub at depth
  // 2. An error at any level stops the walk; the caller then drops the rows gathered so far.
  HRESULT AddChildren(int64_t parent, bool deep, LONG depth, std::vector<PropRow>* rows) {
    std::vector<FolderRow> children;
    if (HRESULT hr = store_->ChildFolders(parent, &children); FAILED(hr)) return hr;
    for (const FolderRow& c : children) {
      // Computed values first, then the folder's stored properties.
      PropertyBag stored;
      if (HRESULT hr = store_->LoadProps(PropTable::kFolder, c.id, &stored); FAILED(hr)) return hr;
      // Room for the largest case: each computed tag, one slot for PR_DEPTH and each stored
      // property. With 19 computed tags and 2 stored ones that is 22 slots; values skipped below
      // leave slots at the end unused.
      auto block = AllocateBuffer<SPropValue>(
          sizeof(SPropValue) * (std::size(kFolderComputed) + 1 + stored.entries().size()));
      if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
      ULONG n = 0;
      for (ULONG t : kFolderComputed) {
        HRESULT hr = FolderValue(*store_, c, t, &block.get()[n], block.get());
        // Lack of memory ends the call, while any other failure, such as a missing comment, just
        // omits that property. As n does not advance then, the next value reuses the slot.
        if (hr == MAPI_E_NOT_ENOUGH_MEMORY) return hr;
        if (SUCCEEDED(hr)) ++n;
      }
      block.get()[n].ulPropTag = PR_DEPTH;
      block.get()[n++].Value.l = depth;
      for (const auto& [id, e] : stored.entries()) {
        // Skips entries without a value, and stored ones whose id is computed, so that a row does
        // not hold the same property twice.
        if (!e.value || IsFolderComputed(id)) continue;
        if (HRESULT hr = CopyPropValue(&block.get()[n], *e.value, block.get()); FAILED(hr))
          return hr;
        ++n;
      }
      PropRow row;
      if (HRESULT hr = PropRow::Make(block.get(), n, &row); FAILED(hr)) return hr;
      rows->push_back(std::move(row));
      if (deep) {
        if (HRESULT hr = AddChildren(c.id, true, depth + 1, rows); FAILED(hr)) return hr;
      }
    }
    return S_OK;
  }

  FolderRow row_;
};

}  // namespace

// The row is read before db is moved into the object, and an unknown id ends there with
// GetFolder's error. If loading fails, the half-made folder is given up through Release, as a
// reference-counted object must be, and the caller's pointer stays null.
HRESULT OpenFolderObject(std::shared_ptr<StoreDb> db, int64_t id, bool writable,
                         IMAPIFolder** out) {
  *out = nullptr;
  FolderRow row;
  if (HRESULT hr = db->GetFolder(id, &row); FAILED(hr)) return hr;
  auto* f = new (std::nothrow) Folder(std::move(db), std::move(row), writable);
  if (!f) return MAPI_E_NOT_ENOUGH_MEMORY;
  if (HRESULT hr = f->Load(); FAILED(hr)) {
    f->Release();
    return hr;
  }
  *out = f;
  return S_OK;
}

}  // namespace qv::mapi
