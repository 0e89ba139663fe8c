// IMsgStore: the store object, its properties, OpenEntry and CompareEntryIDs.
#include <cstring>

#include "entry_id.h"
#include "prop_object.h"
#include "store_objects.h"

namespace qv::mapi {
namespace {

// Presents an open store database as a MAPI store object and turns entry identifiers into folders
// and messages. MsgStore answers its computed properties from the shared StoreDb and passes
// OpenEntry and CompareEntryIDs on to the free functions at the end, which need no store object.
// Those functions check that an identifier belongs to this store before using the object number in
// it. BinaryValue, TextValue and StoreIdentityValue fill property values for the message code as
// well.
constexpr const char kProviderDisplay[] = "qv Message Store";

constexpr ULONG kStoreComputed[] = {
    PR_DISPLAY_NAME_A,       PR_ENTRYID,
    PR_RECORD_KEY,           PR_STORE_RECORD_KEY,
    PR_STORE_ENTRYID,        PR_OBJECT_TYPE,
    PR_MDB_PROVIDER,         PR_VALID_FOLDER_MASK,
    PR_STORE_SUPPORT_MASK,   PR_PROVIDER_DISPLAY_A,
    PR_IPM_SUBTREE_ENTRYID,  PR_VIEWS_ENTRYID,
    PR_COMMON_VIEWS_ENTRYID,
};

class MsgStore : public PropObject<IMsgStore> {
 public:
  // The base class is told the object is not writable, while storeWritable_ separately governs
  // what may be opened or created through it. The handle is filled from store_ because db has
  // already been moved into the base.
  MsgStore(std::shared_ptr<StoreDb> db, bool writable)
      : PropObject(std::move(db), "IMsgStore", false), storeWritable_(writable) {
    handle_.db = store_;
  }

  MAPIMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    // Hands out a borrowed pointer to a member, with no reference added. It is valid only while
    // this object lives and must not be released; StoreDbOf copies the shared pointer out of it
    // straight away.
    if (ppv && riid == IID_QvStoreDb) {
      *ppv = &handle_;
      return S_OK;
    }
    return QueryFor(riid, ppv, {&IID_IMsgStore, &IID_IMAPIProp});
  }

  MAPIMETHOD(Advise)(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG* conn) override {
    // Unsupported calls still clear their outputs, so a caller that ignores the result does not
    // read an unset value.
    if (conn) *conn = 0;
    return MAPI_E_NO_SUPPORT;
  }
  MAPIMETHOD(Unadvise)(ULONG) override { return MAPI_E_NO_SUPPORT; }

  MAPIMETHOD(CompareEntryIDs)
  (ULONG cb1, LPENTRYID e1, ULONG cb2, LPENTRYID e2, ULONG, ULONG* result) override {
    static fault::Point& p = Point("CompareEntryIDs");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    return CompareStoreEntryIds(cb1, e1, cb2, e2, result);
  }

  MAPIMETHOD(OpenEntry)
  (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID, ULONG ulFlags, ULONG* lpulObjType,
   LPUNKNOWN* lppUnk) override {
    if (lppUnk) *lppUnk = nullptr;
    static fault::Point& p = Point("OpenEntry");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    // Write access needs a writable store and a request for it. On a read-only store the entry is
    // opened read-only, with no error from this step.
    bool write = storeWritable_ && (ulFlags & (MAPI_MODIFY | MAPI_BEST_ACCESS));
    return OpenStoreEntry(store_, write, cbEntryID, lpEntryID, lpulObjType, lppUnk);
  }

  MAPIMETHOD(SetReceiveFolder)(LPTSTR, ULONG, ULONG, LPENTRYID) override {
    return MAPI_E_NO_SUPPORT;
  }
  MAPIMETHOD(GetReceiveFolder)(LPTSTR, ULONG, ULONG* cb, LPENTRYID* e, LPTSTR* cls) override {
    if (cb) *cb = 0;
    if (e) *e = nullptr;
    if (cls) *cls = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  MAPIMETHOD(GetReceiveFolderTable)(ULONG, LPMAPITABLE* t) override {
    if (t) *t = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  MAPIMETHOD(StoreLogoff)(ULONG*) override { return S_OK; }
  MAPIMETHOD(AbortSubmit)(ULONG, LPENTRYID, ULONG) override { return MAPI_E_NO_SUPPORT; }
  MAPIMETHOD(GetOutgoingQueue)(ULONG, LPMAPITABLE* t) override {
    if (t) *t = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  MAPIMETHOD(SetLockState)(LPMESSAGE, ULONG) override { return MAPI_E_NO_SUPPORT; }
  MAPIMETHOD(FinishedMsg)(ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
  MAPIMETHOD(NotifyNewMail)(LPNOTIFICATION) override { return MAPI_E_NO_SUPPORT; }

 protected:
  bool IsComputed(ULONG id) const override {
    for (ULONG t : kStoreComputed) {
      if (PROP_ID(t) == id) return true;
    }
    return false;
  }

  // The three special folders are listed only if the store has them, which matches Computed, where
  // a missing one gives MAPI_E_NOT_FOUND.
  std::vector<ULONG> ComputedTags() const override {
    std::vector<ULONG> tags;
    for (ULONG t : kStoreComputed) {
      if (t == PR_IPM_SUBTREE_ENTRYID && !store_->ipmSubtree()) continue;
      if (t == PR_VIEWS_ENTRYID && !store_->viewsFolder()) continue;
      if (t == PR_COMMON_VIEWS_ENTRYID && !store_->commonViewsFolder()) continue;
      tags.push_back(t);
    }
    return tags;
  }

  HRESULT Computed(ULONG tag, SPropValue* v, void* parent) override {
    ULONG id = PROP_ID(tag);
    // Folder number 0 means the store has no such folder. The tag is rebuilt from the id asked
    // for, so one helper serves all three folder properties.
    auto folderId = [&](int64_t folder) -> HRESULT {
      if (!folder) return MAPI_E_NOT_FOUND;
      auto e = MakeObjectEntryId(EntryKind::kFolder, store_->guid(), folder);
      return BinaryValue(PROP_TAG(PT_BINARY, id), e.data(), e.size(), v, parent);
    };
    if (id == PROP_ID(PR_DISPLAY_NAME_A))
      return TextValue(PR_DISPLAY_NAME_A, store_->displayName(), v, parent);
    if (id == PROP_ID(PR_PROVIDER_DISPLAY_A))
      return TextValue(PR_PROVIDER_DISPLAY_A, kProviderDisplay, v, parent);
    if (id == PROP_ID(PR_IPM_SUBTREE_ENTRYID)) return folderId(store_->ipmSubtree());
    if (id == PROP_ID(PR_VIEWS_ENTRYID)) return folderId(store_->viewsFolder());
    if (id == PROP_ID(PR_COMMON_VIEWS_ENTRYID)) return folderId(store_->commonViewsFolder());
    if (id == PROP_ID(PR_ENTRYID)) {
      auto e = MakeStoreEntryId(store_->guid(), store_->path().string());
      return BinaryValue(PR_ENTRYID, e.data(), e.size(), v, parent);
    }
    if (id == PROP_ID(PR_RECORD_KEY)) {
      return BinaryValue(PR_RECORD_KEY, store_->guid().data(), store_->guid().size(), v, parent);
    }
    if (id == PROP_ID(PR_MDB_PROVIDER)) {
      return BinaryValue(PR_MDB_PROVIDER, kStoreProviderUid.ab, sizeof(kStoreProviderUid.ab), v,
                         parent);
    }
    // Set ahead for the integer properties that follow. For the store's record key and entry
    // identifier, BinaryValue puts its own tag over it.
    v->ulPropTag = PROP_TAG(PT_LONG, id);
    if (id == PROP_ID(PR_OBJECT_TYPE)) {
      v->Value.l = MAPI_STORE;
      return S_OK;
    }
    if (id == PROP_ID(PR_VALID_FOLDER_MASK)) {
      v->Value.l = static_cast<LONG>(store_->validFolderMask());
      return S_OK;
    }
    if (id == PROP_ID(PR_STORE_SUPPORT_MASK)) {
      // The last part depends on how the store was opened: either modify and create are offered,
      // or the read-only bit is set.
      v->Value.l = STORE_ENTRYID_UNIQUE | STORE_SEARCH_OK | STORE_ATTACH_OK | STORE_MV_PROPS_OK |
                   STORE_RESTRICTION_OK | STORE_SORT_OK |
                   (storeWritable_ ? STORE_MODIFY_OK | STORE_CREATE_OK : STORE_READONLY);
      return S_OK;
    }
    return StoreIdentityValue(*store_, tag, v, parent);
  }

  // There is nothing held back on the store object, so a save succeeds without doing anything.
  HRESULT DoSaveChanges(ULONG) override { return S_OK; }
  bool CanCreateNames() const override { return storeWritable_; }

 private:
  bool storeWritable_;
  StoreDbHandle handle_;
};

}  // namespace

// Gets from a MAPI object back to its database. An object that does not answer the private
// interface id gives null. The returned shared pointer keeps the database alive even after the
// store object is released.
std::shared_ptr<StoreDb> StoreDbOf(IUnknown* store) {
  if (!store) return nullptr;
  void* p = nullptr;
  if (FAILED(store->QueryInterface(IID_QvStoreDb, &p)) || !p) return nullptr;
  return static_cast<StoreDbHandle*>(p)->db;
}

HRESULT CreateStoreObject(std::shared_ptr<StoreDb> db, bool writable, IMsgStore** out) {
  *out = nullptr;
  auto* s = new (std::nothrow) MsgStore(std::move(db), writable);
  if (!s) return MAPI_E_NOT_ENOUGH_MEMORY;
  *out = s;
  return S_OK;
}

// Copies the bytes into memory allocated against parent, so the source may be a temporary, as the
// entry identifiers built by the callers are. With n at 0 the copy is skipped, since bytes may
// then be null.
HRESULT BinaryValue(ULONG tag, const void* bytes, size_t n, SPropValue* v, void* parent) {
  v->ulPropTag = tag;
  auto* p = AllocateMore<BYTE>(n, parent);
  if (!p) return MAPI_E_NOT_ENOUGH_MEMORY;
  if (n) std::memcpy(p, bytes, n);
  v->Value.bin.cb = static_cast<ULONG>(n);
  v->Value.bin.lpb = p;
  return S_OK;
}

HRESULT TextValue(ULONG tag, std::string_view text, SPropValue* v, void* parent) {
  v->ulPropTag = tag;
  char* p = AllocateMore<char>(text.size() + 1, parent);
  if (!p) return MAPI_E_NOT_ENOUGH_MEMORY;
  std::memcpy(p, text.data(), text.size());
  v->Value.lpszA = p;
  return S_OK;
}

// Answers the two properties that a message and its store share, so both give identical bytes. Any
// other tag is MAPI_E_NOT_FOUND, which makes this a fitting last step for a Computed method.
HRESULT StoreIdentityValue(const StoreDb& db, ULONG tag, SPropValue* v, void* parent) {
  ULONG id = PROP_ID(tag);
  if (id == PROP_ID(PR_STORE_RECORD_KEY)) {
    return BinaryValue(PR_STORE_RECORD_KEY, db.guid().data(), db.guid().size(), v, parent);
  }
  if (id == PROP_ID(PR_STORE_ENTRYID)) {
    auto e = MakeStoreEntryId(db.guid(), db.path().string());
    return BinaryValue(PR_STORE_ENTRYID, e.data(), e.size(), v, parent);
  }
  return MAPI_E_NOT_FOUND;
}

HRESULT OpenStoreEntry(const std::shared_ptr<StoreDb>& db, bool writable, ULONG cbEntryID,
                       LPENTRYID lpEntryID, ULONG* lpulObjType, LPUNKNOWN* lppUnk) {
  if (!lppUnk) return MAPI_E_INVALID_PARAMETER;
  *lppUnk = nullptr;
  if (lpulObjType) *lpulObjType = 0;
  // An empty identifier stands for the root folder.
  if (!lpEntryID || cbEntryID == 0) {
    IMAPIFolder* f = nullptr;
    if (HRESULT hr = OpenFolderObject(db, db->rootFolder(), writable, &f); FAILED(hr)) return hr;
    if (lpulObjType) *lpulObjType = MAPI_FOLDER;
    *lppUnk = f;
    return S_OK;
  }
  ParsedEntryId parsed;
  auto* bytes = reinterpret_cast<const BYTE*>(lpEntryID);
  if (FAILED(ParseEntryId(cbEntryID, bytes, &parsed))) return MAPI_E_INVALID_ENTRYID;
  // Object numbers have meaning only within one store: number 7 from another store could name an
  // unrelated item here. The GUID is therefore checked before the number is used.
  if (parsed.store != db->guid()) return MAPI_E_UNKNOWN_ENTRYID;
  if (parsed.kind == EntryKind::kFolder) {
    IMAPIFolder* f = nullptr;
    if (HRESULT hr = OpenFolderObject(db, parsed.object, writable, &f); FAILED(hr)) return hr;
    // The type is reported only after the open succeeds; on failure it stays 0.
    if (lpulObjType) *lpulObjType = MAPI_FOLDER;
    *lppUnk = f;
    return S_OK;
  }
  if (parsed.kind == EntryKind::kMessage) {
    IMessage* m = nullptr;
    if (HRESULT hr = OpenMessageObject(db, parsed.object, writable, &m); FAILED(hr)) return hr;
    if (lpulObjType) *lpulObjType = MAPI_MESSAGE;
    *lppUnk = m;
    return S_OK;
  }
  // Reached by an identifier that parses but names neither a folder nor a message, such as that of
  // the store itself.
  return MAPI_E_INVALID_ENTRYID;
}

HRESULT CompareStoreEntryIds(ULONG cb1, LPENTRYID e1, ULONG cb2, LPENTRYID e2, ULONG* result) {
  if (!result) return MAPI_E_INVALID_PARAMETER;
  *result = FALSE;
  ParsedEntryId a, b;
  if (FAILED(ParseEntryId(cb1, reinterpret_cast<const BYTE*>(e1), &a)) ||
      FAILED(ParseEntryId(cb2, reinterpret_cast<const BYTE*>(e2), &b))) {
    return MAPI_E_UNKNOWN_ENTRYID;
  }
  // The flag bytes never take part in the comparison.
  bool same;
  // One store identifier is enough to enter this branch; the kind test then makes a store and a
  // folder unequal.
  if (a.kind == EntryKind::kStore || b.kind == EntryKind::kStore) {
    // A store identifier made while its file could not be read carries no GUID, only the path.
    static const StoreGuid kNone{};
    // Equal paths are enough, and so are equal GUIDs, which still match when the same store is
    // reached by another path. The kNone test stops two identifiers without a GUID from matching
    // on that lack alone when their paths differ.
    same = a.kind == b.kind && (a.path == b.path || (a.store == b.store && a.store != kNone));
  } else {
    // All three parts must agree: folder 7 and message 7 of one store differ in kind, and message
    // 7 of two stores differs in GUID.
    same = a.kind == b.kind && a.store == b.store && a.object == b.object;
  }
  *result = same ? TRUE : FALSE;
  return S_OK;
}

}  // namespace qv::mapi
