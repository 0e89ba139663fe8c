/*
 * Serves the address book's root, hierarchy containers and distribution lists as COM objects over
 * the shared AbDatabase. OpenAbContainer gathers the properties an object shows, creates it as
 * IDistList or IABContainer and passes a reference out through QueryInterface. Tables, creation
 * and deletion then go back to the database through the context. Kind and id decide what is
 * allowed: lists have contents but no hierarchy, the root has a hierarchy but empty contents, and
 * entries are created or deleted in the other containers alone.
 */
#include "addrbook/ab_container.h"

#include <algorithm>
#include <type_traits>

#include "addrbook/ab_entry_id.h"
#include "addrbook/ab_prop_object.h"
#include "addrbook/mail_user.h"

namespace qv::addrbook {
namespace {

// The columns a new table shows before SetColumns.
const std::vector<ULONG> kHierarchyColumns = {PR_DISPLAY_NAME_A,  PR_ENTRYID,      PR_DEPTH,
                                              PR_CONTAINER_FLAGS, PR_DISPLAY_TYPE, PR_OBJECT_TYPE,
                                              PR_INSTANCE_KEY};
const std::vector<ULONG> kContentsColumns = {PR_DISPLAY_NAME_A, PR_ENTRYID,    PR_DISPLAY_TYPE,
                                             PR_OBJECT_TYPE,    PR_ADDRTYPE_A, PR_EMAIL_ADDRESS_A,
                                             PR_INSTANCE_KEY};

// Fault-hook points of each interface the container class serves.
template <typename Interface>
struct Points;

// Each interface has its own set of points, so a fault set for an IDistList method does not touch
// the same method called through IABContainer. The primary template has no body, so serving a
// further interface needs a specialization here.
template <>
struct Points<IABContainer> {
  static inline fault::Point getProps{"IABContainer::GetProps", fault::Kind::kCall};
  static inline fault::Point contents{"IABContainer::GetContentsTable", fault::Kind::kCall};
  static inline fault::Point hierarchy{"IABContainer::GetHierarchyTable", fault::Kind::kCall};
  static inline fault::Point openEntry{"IABContainer::OpenEntry", fault::Kind::kCall};
  static inline fault::Point createEntry{"IABContainer::CreateEntry", fault::Kind::kCall};
  static inline fault::Point deleteEntries{"IABContainer::DeleteEntries", fault::Kind::kCall};
};

template <>
struct Points<IDistList> {
  static inline fault::Point getProps{"IDistList::GetProps", fault::Kind::kCall};
  static inline fault::Point contents{"IDistList::GetContentsTable", fault::Kind::kCall};
  static inline fault::Point hierarchy{"IDistList::GetHierarchyTable", fault::Kind::kCall};
  static inline fault::Point openEntry{"IDistList::OpenEntry", fault::Kind::kCall};
  static inline fault::Point createEntry{"IDistList::CreateEntry", fault::Kind::kCall};
  static inline fault::Point deleteEntries{"IDistList::DeleteEntries", fault::Kind::kCall};
};

HRESULT HasChildren(AbDatabase& db, int64_t id, bool* out) {
  // Looks for child containers only; a container that holds nothing but users and lists gives
  // false. *out means something only when the result is a success.
  std::vector<AbObject> children;
  const HRESULT hr = db.Containers(id, &children);
  *out = !children.empty();
  return hr;
}

// Rows of the hierarchy below container `id`: its children at `depth`, and with `deep` their
// descendants after each, one level deeper.
HRESULT AddHierarchyRows(AbDatabase& db, int64_t id, int depth, bool deep,
                         std::vector<std::vector<store::Property>>* rows) {
  // With `deep`, a container A with a child A1, followed by a sibling B, gives A at 0, A1 at 1 and
  // B at 0, so row order and depth together describe the tree. On failure `rows` keeps what was
  // added so far, and the caller must drop it.
  std::vector<AbObject> children;
  HRESULT hr = db.Containers(id, &children);
  for (size_t i = 0; SUCCEEDED(hr) && i < children.size(); ++i) {
    bool hasChildren = false;
    hr = HasChildren(db, children[i].id, &hasChildren);
    if (FAILED(hr)) break;
    rows->push_back(ShownProperties(children[i], hasChildren, depth));
    if (deep && hasChildren) hr = AddHierarchyRows(db, children[i].id, depth + 1, deep, rows);
  }
  return hr;
}

// The root container, a container of the hierarchy, or a distribution list, served as
// IABContainer or IDistList (their methods are the same).
template <typename Interface>
class AbContainer final : public AbPropObject<Interface> {
  using Base = AbPropObject<Interface>;

 public:
  // `id` 0 and `kind` MAPI_ABCONT: the root container.
  AbContainer(AbContextPtr context, int64_t id, ULONG kind, std::vector<store::Property> shown)
      : Base(std::move(context), std::move(shown), &Points<Interface>::getProps),
        id_(id),
        kind_(kind) {}

  // A list answers both IDistList and IABContainer, each from an object of its own class; other
  // containers answer IABContainer only.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObj) override {
    constexpr bool kIsDistList = std::is_same_v<Interface, IDistList>;
    const IID& other = kIsDistList ? IID_IABContainer : IID_IDistList;
    // Reached when the class is asked for the interface it does not implement itself. For a list a
    // second object is made with the same id, kind and properties; it starts with one reference,
    // which becomes the caller's, so no AddRef follows. A hierarchy container asked for
    // IID_IDistList gets E_NOINTERFACE.
    if (riid == other) {
      if (ppvObj == nullptr) return MAPI_E_INVALID_PARAMETER;
      *ppvObj = nullptr;
      if (kind_ != MAPI_DISTLIST) return E_NOINTERFACE;
      using Other = std::conditional_t<kIsDistList, IABContainer, IDistList>;
      *ppvObj = static_cast<Other*>(
          new AbContainer<Other>(this->context_, id_, kind_, this->properties_));
      return S_OK;
    }
    return this->QueryFor(
        riid, ppvObj,
        {&IID_IMAPIProp, &IID_IMAPIContainer, kIsDistList ? &IID_IDistList : &IID_IABContainer});
  }

  HRESULT STDMETHODCALLTYPE GetContentsTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    if (lppTable == nullptr) return MAPI_E_INVALID_PARAMETER;
    *lppTable = nullptr;
    // Initial string columns are the 8-bit _A ones, and a request for Unicode is refused before
    // the database is read.
    if ((ulFlags & MAPI_UNICODE) != 0) return MAPI_E_BAD_CHARWIDTH;
    HRESULT hr = Points<Interface>::contents.Check();
    if (FAILED(hr)) return hr;
    std::vector<AbObject> entries;
    AbDatabase& db = *this->context_->db;
    if (kind_ == MAPI_DISTLIST) {
      hr = db.Members(id_, &entries);
    } else if (id_ != 0) {
      hr = db.Entries(id_, &entries);
    }
    if (FAILED(hr)) return hr;
    std::vector<std::vector<store::Property>> rows;
    rows.reserve(entries.size());
    for (const auto& entry : entries) rows.push_back(ShownProperties(entry, false, -1));
    return OpenAbTable(std::move(rows), kContentsColumns, lppTable);
  }

  HRESULT STDMETHODCALLTYPE GetHierarchyTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    if (lppTable == nullptr) return MAPI_E_INVALID_PARAMETER;
    *lppTable = nullptr;
    if ((ulFlags & MAPI_UNICODE) != 0) return MAPI_E_BAD_CHARWIDTH;
    HRESULT hr = Points<Interface>::hierarchy.Check();
    if (FAILED(hr)) return hr;
    if (kind_ == MAPI_DISTLIST) return MAPI_E_NO_SUPPORT;
    std::vector<std::vector<store::Property>> rows;
    // Depth counts from the opened container, so its direct children are at 0 wherever it stands
    // in the tree. For the root, id 0 asks for the top-level containers. Without CONVENIENT_DEPTH
    // the direct children are the only rows.
    hr = AddHierarchyRows(*this->context_->db, id_, 0, (ulFlags & CONVENIENT_DEPTH) != 0, &rows);
    if (FAILED(hr)) return hr;
    return OpenAbTable(std::move(rows), kHierarchyColumns, lppTable);
  }

  HRESULT STDMETHODCALLTYPE OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface,
                                      ULONG ulFlags, ULONG* lpulObjType,
                                      LPUNKNOWN* lppUnk) override {
    const HRESULT hr = Points<Interface>::openEntry.Check();
    if (FAILED(hr)) {
      // The injected failure returns before OpenAbEntry, which otherwise clears both outputs, so
      // they are cleared here; either pointer may be null.
      if (lpulObjType != nullptr) *lpulObjType = 0;
      if (lppUnk != nullptr) *lppUnk = nullptr;
      return hr;
    }
    // The identifier is looked up in the whole address book: id_ is not passed on, so an entry
    // need not belong to this container.
    return OpenAbEntry(this->context_, cbEntryID, lpEntryID, lpInterface, ulFlags, lpulObjType,
                       lppUnk);
  }

  HRESULT STDMETHODCALLTYPE SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE GetSearchCriteria(ULONG, LPSRestriction* lppRestriction,
                                              LPENTRYLIST* lppContainerList,
                                              ULONG* lpulSearchState) override {
    if (lppRestriction != nullptr) *lppRestriction = nullptr;
    if (lppContainerList != nullptr) *lppContainerList = nullptr;
    if (lpulSearchState != nullptr) *lpulSearchState = 0;
    return MAPI_E_NO_SUPPORT;
  }

  // A container of the hierarchy makes mail users from the template its PR_DEF_CREATE_MAILUSER
  // names (the only one it knows); the new user is stored by its SaveChanges.  The root
  // container and distribution lists take no entries.  The duplicate-check flags are not
  // looked at: what counts as the same entry is the caller's to say.
  HRESULT STDMETHODCALLTYPE CreateEntry(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG,
                                        LPMAPIPROP* lppMAPIPropEntry) override {
    if (lppMAPIPropEntry == nullptr) return MAPI_E_INVALID_PARAMETER;
    *lppMAPIPropEntry = nullptr;
    if (!Writable()) return MAPI_E_NO_SUPPORT;
    if (cbEntryID != 0 && lpEntryID == nullptr) return MAPI_E_INVALID_PARAMETER;
    const HRESULT hr = Points<Interface>::createEntry.Check();
    if (FAILED(hr)) return hr;
    AbEntryId wanted;
    // Both the type and the id must match the template; an identifier that agrees in only one of
    // them is refused as unknown.
    if (!DecodeEntryId(cbEntryID, lpEntryID, &wanted) ||
        wanted.objectType != kMailUserTemplate.objectType || wanted.id != kMailUserTemplate.id) {
      return MAPI_E_UNKNOWN_ENTRYID;
    }
    return CreateMailUser(this->context_, id_, lppMAPIPropEntry);
  }
  HRESULT STDMETHODCALLTYPE CopyEntries(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
    return MAPI_E_NO_SUPPORT;
  }
  // Deletes the named mail users and lists of this container, all in one transaction.
  // MAPI_W_PARTIAL_COMPLETION when some identifier names nothing in it (the others are deleted).
  HRESULT STDMETHODCALLTYPE DeleteEntries(LPENTRYLIST lpEntries, ULONG) override {
    if (!Writable()) return MAPI_E_NO_SUPPORT;
    if (lpEntries == nullptr || (lpEntries->cValues > 0 && lpEntries->lpbin == nullptr)) {
      return MAPI_E_INVALID_PARAMETER;
    }
    HRESULT hr = Points<Interface>::deleteEntries.Check();
    if (FAILED(hr)) return hr;
    AbDatabase& db = *this->context_->db;
    // Opened before the first lookup, so that the check of an entry's parent and kind and its
    // deletion belong to the same transaction.
    mapi::Transaction transaction(db.database());
    if (FAILED(transaction.status())) return transaction.status();
    bool missed = false;
    for (ULONG i = 0; i < lpEntries->cValues; ++i) {
      const SBinary& bin = lpEntries->lpbin[i];
      AbEntryId entry;
      AbObject found;
      // Containers are passed over as missed; deleting one would take everything below it along
      // through the cascading foreign keys.
      if (!DecodeEntryId(bin.cb, reinterpret_cast<const ENTRYID*>(bin.lpb), &entry) ||
          entry.objectType == MAPI_ABCONT) {
        missed = true;
        continue;
      }
      hr = db.Get(entry.id, &found);
      // The identifier must agree with the stored row: an entry whose parent is another container,
      // or a user's id given with the list type, is missed and not an error. An identifier listed
      // twice is deleted the first time and not found the second, which also ends in
      // MAPI_W_PARTIAL_COMPLETION.
      if (hr == MAPI_E_NOT_FOUND ||
          (SUCCEEDED(hr) && (found.parent != id_ || found.kind != entry.objectType))) {
        missed = true;
        continue;
      }
      if (SUCCEEDED(hr)) hr = db.Delete(entry.id);
      if (FAILED(hr)) return hr;
    }
    hr = transaction.Commit();
    if (FAILED(hr)) return hr;
    return missed ? MAPI_W_PARTIAL_COMPLETION : S_OK;
  }
  HRESULT STDMETHODCALLTYPE ResolveNames(LPSPropTagArray, ULONG, LPADRLIST, LPFlagList) override {
    return MAPI_E_NO_SUPPORT;
  }

 private:
  // The root has kind MAPI_ABCONT too, so the id has to be tested as well.
  bool Writable() const { return kind_ == MAPI_ABCONT && id_ != 0; }

  int64_t id_;  // 0: the root container
  ULONG kind_;  // MAPI_ABCONT or MAPI_DISTLIST
};

}  // namespace

HRESULT OpenAbContainer(const AbContextPtr& context, const AbObject* object, REFIID iid,
                        LPUNKNOWN* out) {
  *out = nullptr;
  std::vector<store::Property> shown;
  int64_t id = 0;
  ULONG kind = MAPI_ABCONT;
  if (object == nullptr) {
    shown = RootProperties();
  } else {
    id = object->id;
    kind = object->kind;
    bool hasChildren = false;
    if (kind == MAPI_ABCONT) {
      const HRESULT hr = HasChildren(*context->db, id, &hasChildren);
      if (FAILED(hr)) return hr;
    }
    shown = ShownProperties(*object, hasChildren, -1);
    if (kind == MAPI_ABCONT) {
      // The template of the entries CreateEntry makes.
      store::Property create;
      create.tag = PR_DEF_CREATE_MAILUSER;
      create.value.type = PT_BINARY;
      create.value.bytes = EncodeEntryId(kMailUserTemplate);
      // Erased by property id, so a stored value of another type goes too and the id occurs once.
      std::erase_if(shown, [](const store::Property& p) {
        return PROP_ID(p.tag) == PROP_ID(PR_DEF_CREATE_MAILUSER);
      });
      shown.push_back(std::move(create));
      // The property was appended at the end, so the ascending tag order in which the database
      // returns properties has to be restored.
      std::sort(shown.begin(), shown.end(),
                [](const store::Property& a, const store::Property& b) { return a.tag < b.tag; });
    }
  }
  // A list asked for IID_IMAPIProp or IID_IUnknown becomes an IDistList object, while
  // IID_IABContainer is met at once by an IABContainer object, without a second one being made in
  // QueryInterface.
  const bool asList = kind == MAPI_DISTLIST && !(iid == IID_IABContainer);
  if (asList) {
    auto* list = new AbContainer<IDistList>(context, id, kind, std::move(shown));
    // QueryInterface adds the caller's reference and Release drops the one from `new`. After a
    // success the caller holds the sole reference; after a failure the object is gone.
    const HRESULT hr = list->QueryInterface(iid, reinterpret_cast<void**>(out));
    list->Release();
    return hr;
  }
  auto* container = new AbContainer<IABContainer>(context, id, kind, std::move(shown));
  const HRESULT hr = container->QueryInterface(iid, reinterpret_cast<void**>(out));
  container->Release();
  return hr;
}

}  // namespace qv::addrbook
