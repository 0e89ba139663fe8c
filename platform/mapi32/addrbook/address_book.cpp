// Sections: opening entries and tables; the IAddrBook object; creating the address book.
#include "addrbook/address_book.h"

#include "addrbook/ab_container.h"
#include "addrbook/ab_entry_id.h"
#include "addrbook/ab_prop_object.h"
#include "addrbook/mail_user.h"
#include "description/prop_values.h"
#include "src/memory_table.h"

namespace qv::addrbook {
namespace {

// Each point can make its method fail before any work is done. The first four are checked in the
// methods below; gGetProps goes by address to AbPropObject, which keeps the pointer, so it has to
// outlive every AddressBook.
fault::Point gOpenEntry{"IAddrBook::OpenEntry", fault::Kind::kCall};
fault::Point gCompareEntryIds{"IAddrBook::CompareEntryIDs", fault::Kind::kCall};
fault::Point gGetSearchPath{"IAddrBook::GetSearchPath", fault::Kind::kCall};
fault::Point gSetSearchPath{"IAddrBook::SetSearchPath", fault::Kind::kCall};
fault::Point gGetProps{"IAddrBook::GetProps", fault::Kind::kCall};

// Search-path rows: the entry identifier is the third column.
constexpr ULONG kSearchPathColumns[] = {PR_DISPLAY_NAME_A, PR_OBJECT_TYPE, PR_ENTRYID,
                                        PR_DISPLAY_TYPE, PR_CONTAINER_FLAGS};

// Every container in hierarchy order: each followed by its descendants.
HRESULT AllContainers(AbDatabase& db, int64_t parent, std::vector<AbObject>* out) {
  // Goes depth first, adding a container before its children: with 1 and 2 at the top and 3 under
  // 1, the order is 1, 3, 2. On failure `out` keeps what was gathered so far, so callers drop it.
  std::vector<AbObject> children;
  HRESULT hr = db.Containers(parent, &children);
  for (auto& child : children) {
    if (FAILED(hr)) break;
    // Taken before the move below, because the recursion needs the id after `child` has been given
    // away.
    const int64_t id = child.id;
    out->push_back(std::move(child));
    hr = AllContainers(db, id, out);
  }
  return hr;
}

// Whether an identifier names the root container: the empty one, or the root's own.
bool IsRoot(ULONG cb, const ENTRYID* entryId, AbEntryId* decoded) {
  // With an empty identifier `decoded` is not written and `entryId` may be null; callers go by the
  // result and not by the decoded fields.
  if (cb == 0) return true;
  return DecodeEntryId(cb, entryId, decoded) && decoded->objectType == MAPI_ABCONT &&
         decoded->id == 0;
}

}  // namespace

// ---- Opening entries and tables -----------------------------------------------------------------

HRESULT OpenAbEntry(const AbContextPtr& context, ULONG cbEntryID, LPENTRYID entryId, LPCIID iid,
                    ULONG flags, ULONG* objectType, LPUNKNOWN* object) {
  // Outputs are cleared before anything can fail, so a caller that sees an error finds a null
  // object and type 0.
  if (object == nullptr) return MAPI_E_INVALID_PARAMETER;
  *object = nullptr;
  if (objectType != nullptr) *objectType = 0;
  // A null pointer is accepted only with length 0, which means the root.
  if (cbEntryID != 0 && entryId == nullptr) return MAPI_E_INVALID_PARAMETER;
  AbEntryId decoded;
  HRESULT hr;
  ULONG type;
  if (IsRoot(cbEntryID, entryId, &decoded)) {
    type = MAPI_ABCONT;
    // The null object tells OpenAbContainer that this is the root, which has no stored record to
    // pass.
    hr = OpenAbContainer(context, nullptr, iid != nullptr ? *iid : IID_IABContainer, object);
  } else {
    if (!DecodeEntryId(cbEntryID, entryId, &decoded)) return MAPI_E_UNKNOWN_ENTRYID;
    AbObject found;
    const HRESULT result = context->db->Get(decoded.id, &found);
    // The type in the identifier must match the stored kind. If object 7 is a container, an
    // identifier that says MAPI_MAILUSER with id 7 is refused as unknown instead of opening the
    // container.
    if (result == MAPI_E_NOT_FOUND || (SUCCEEDED(result) && found.kind != decoded.objectType)) {
      return MAPI_E_UNKNOWN_ENTRYID;
    }
    if (FAILED(result)) return result;
    type = found.kind;
    if (type == MAPI_MAILUSER) {
      // OpenMailUser is not given the interface, so the request is checked here. Containers and
      // lists pass theirs on and are answered by OpenAbContainer.
      if (iid != nullptr && !(*iid == IID_IMailUser) && !(*iid == IID_IMAPIProp) &&
          !(*iid == IID_IUnknown)) {
        return MAPI_E_INTERFACE_NOT_SUPPORTED;
      }
      hr = OpenMailUser(context, found, flags, object);
    } else {
      const IID& wanted =
          iid != nullptr ? *iid : (type == MAPI_DISTLIST ? IID_IDistList : IID_IABContainer);
      hr = OpenAbContainer(context, &found, wanted, object);
    }
  }
  // Gives the caller the same code for an unsupported interface whichever branch found it. The
  // object type is reported only after the open has succeeded.
  if (FAILED(hr)) return hr == E_NOINTERFACE ? MAPI_E_INTERFACE_NOT_SUPPORTED : hr;
  if (objectType != nullptr) *objectType = type;
  return S_OK;
}

HRESULT OpenAbTable(std::vector<std::vector<store::Property>> rows,
                    const std::vector<ULONG>& columns, LPMAPITABLE* table) {
  *table = nullptr;
  // Each property list becomes a MAPI array and then a table row. Any failure returns at once with
  // *table null; no partial table is handed out.
  std::vector<mapi::PropRow> tableRows;
  tableRows.reserve(rows.size());
  for (const auto& row : rows) {
    ULONG count = 0;
    LPSPropValue values = nullptr;
    HRESULT hr = store::ToPropArray(row, &count, &values);
    if (FAILED(hr)) return hr;
    // Takes ownership before PropRow::Make, so the array is freed on the early return as well.
    mapi::ProviderBuffer<SPropValue> holder(values);
    mapi::PropRow tableRow;
    hr = mapi::PropRow::Make(values, count, &tableRow);
    if (FAILED(hr)) return hr;
    tableRows.push_back(std::move(tableRow));
  }
  // The order of `columns` is the table's initial column order. SPropTagArray has a variable
  // length, hence the computed size.
  auto tags = mapi::AllocateBuffer<SPropTagArray>(CbNewSPropTagArray(columns.size()));
  if (!tags) return MAPI_E_NOT_ENOUGH_MEMORY;
  tags->cValues = static_cast<ULONG>(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) tags->aulPropTag[i] = columns[i];
  return mapi::CreateMemoryTable(std::move(tableRows), *tags, table);
}

// ---- The address book ---------------------------------------------------------------------------

namespace {

// The IAddrBook object itself. It holds no entries: opening goes through OpenAbEntry with the
// shared context, and the search path is read from the database on each call. Property methods
// come from AbPropObject over a snapshot with the single property PR_OBJECT_TYPE.
class AddressBook final : public AbPropObject<IAddrBook> {
 public:
  explicit AddressBook(AbContextPtr context)
      : AbPropObject(std::move(context), OwnProperties(), &gGetProps) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObj) override {
    return QueryFor(riid, ppvObj, {&IID_IMAPIProp, &IID_IAddrBook});
  }

  HRESULT STDMETHODCALLTYPE OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface,
                                      ULONG ulFlags, ULONG* lpulObjType,
                                      LPUNKNOWN* lppUnk) override {
    const HRESULT hr = gOpenEntry.Check();
    if (FAILED(hr)) {
      // OpenAbEntry normally clears these, but it is not reached when the fault point fails.
      if (lpulObjType != nullptr) *lpulObjType = 0;
      if (lppUnk != nullptr) *lppUnk = nullptr;
      return hr;
    }
    return OpenAbEntry(context_, cbEntryID, lpEntryID, lpInterface, ulFlags, lpulObjType, lppUnk);
  }

  // Identifiers of the address book are compared here; any other pair goes to the session,
  // which knows the stores' identifiers.
  HRESULT STDMETHODCALLTYPE CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1,
                                            ULONG cbEntryID2, LPENTRYID lpEntryID2, ULONG ulFlags,
                                            ULONG* lpulResult) override {
    if (lpulResult == nullptr) return MAPI_E_INVALID_PARAMETER;
    *lpulResult = FALSE;
    const HRESULT hr = gCompareEntryIds.Check();
    if (FAILED(hr)) return hr;
    // Length 0 counts as the address book's own because it names the root, which
    // IsAddressBookEntryId alone would deny.
    const bool mine1 = cbEntryID1 == 0 || IsAddressBookEntryId(cbEntryID1, lpEntryID1);
    const bool mine2 = cbEntryID2 == 0 || IsAddressBookEntryId(cbEntryID2, lpEntryID2);
    // The session is asked only when neither identifier belongs here. A mixed pair, or two foreign
    // ones without a session, goes on to the comparison below and gets MAPI_E_UNKNOWN_ENTRYID.
    if (!mine1 && !mine2 && context_->session != nullptr) {
      return context_->session->CompareEntryIDs(cbEntryID1, lpEntryID1, cbEntryID2, lpEntryID2,
                                                ulFlags, lpulResult);
    }
    return CompareAddressBookEntryIds(cbEntryID1, lpEntryID1, cbEntryID2, lpEntryID2, lpulResult);
  }

  HRESULT STDMETHODCALLTYPE GetSearchPath(ULONG ulFlags, LPSRowSet* lppSearchPath) override {
    if (lppSearchPath == nullptr) return MAPI_E_INVALID_PARAMETER;
    *lppSearchPath = nullptr;
    if ((ulFlags & MAPI_UNICODE) != 0) return MAPI_E_BAD_CHARWIDTH;
    HRESULT hr = gGetSearchPath.Check();
    if (FAILED(hr)) return hr;
    std::vector<AbObject> containers;
    hr = SearchPathContainers(&containers);
    if (FAILED(hr)) return hr;
    auto rows = mapi::AllocateBuffer<SRowSet>(CbNewSRowSet(containers.size()));
    if (!rows) return MAPI_E_NOT_ENOUGH_MEMORY;
    // Rows are freed one by one and then the set (FreeProws), so each row owns its own block.
    for (size_t i = 0; i < containers.size(); ++i) {
      bool hasChildren = false;
      std::vector<AbObject> children;
      // Children are read just to learn whether there are any, for the AB_SUBCONTAINERS flag.
      hr = context_->db->Containers(containers[i].id, &children);
      if (FAILED(hr)) break;
      hasChildren = !children.empty();
      const std::vector<store::Property> shown = ShownProperties(containers[i], hasChildren, -1);
      SizedSPropTagArray(5, columns) = {5, {}};
      for (ULONG c = 0; c < 5; ++c) columns.aulPropTag[c] = kSearchPathColumns[c];
      ULONG count = 0;
      LPSPropValue values = nullptr;
      // A missing property gives MAPI_W_ERRORS_RETURNED, which is not a failure: the row keeps
      // five values with PT_ERROR in that column, and the entry identifier stays third.
      hr = GetPropsOf(shown, reinterpret_cast<LPSPropTagArray>(&columns), &count, &values);
      if (FAILED(hr)) break;
      rows->aRow[i].cValues = count;
      rows->aRow[i].lpProps = values;
      // Raised only once row i owns its block. If the third row fails, cRows is 2 and FreeProws
      // releases the two finished rows and the set.
      rows->cRows = static_cast<ULONG>(i + 1);
    }
    if (FAILED(hr)) {
      FreeProws(rows.release());
      return hr;
    }
    rows->cRows = static_cast<ULONG>(containers.size());
    *lppSearchPath = rows.release();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetSearchPath(ULONG, LPSRowSet lpSearchPath) override {
    if (lpSearchPath == nullptr) return MAPI_E_INVALID_PARAMETER;
    const HRESULT hr = gSetSearchPath.Check();
    if (FAILED(hr)) return hr;
    // All rows are decoded before the database is touched, so one bad row leaves the stored path
    // as it was. A set without rows stores an empty path, which GetSearchPath then answers with
    // every container.
    std::vector<int64_t> ids;
    for (ULONG r = 0; r < lpSearchPath->cRows; ++r) {
      const SRow& row = lpSearchPath->aRow[r];
      const SPropValue* entryId = nullptr;
      for (ULONG c = 0; c < row.cValues; ++c) {
        // Columns may come in any order; if PR_ENTRYID occurs twice, the last one counts.
        if (row.lpProps[c].ulPropTag == PR_ENTRYID) entryId = &row.lpProps[c];
      }
      AbEntryId decoded;
      if (entryId == nullptr ||
          !DecodeEntryId(entryId->Value.bin.cb,
                         reinterpret_cast<const ENTRYID*>(entryId->Value.bin.lpb), &decoded) ||
          decoded.objectType != MAPI_ABCONT || decoded.id == 0) {
        return MAPI_E_INVALID_PARAMETER;
      }
      // The root never gets here: id 0 is refused above because it stands for no stored container.
      ids.push_back(decoded.id);
    }
    return context_->db->SetSearchPath(ids);
  }

  HRESULT STDMETHODCALLTYPE GetDefaultDir(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) override {
    if (lpcbEntryID == nullptr || lppEntryID == nullptr) return MAPI_E_INVALID_PARAMETER;
    *lpcbEntryID = 0;
    *lppEntryID = nullptr;
    // The default directory is not stored separately: it is the first container of the search
    // path, so SetSearchPath changes it too. With no path stored it is the first container at the
    // top.
    std::vector<AbObject> containers;
    HRESULT hr = SearchPathContainers(&containers);
    if (FAILED(hr)) return hr;
    if (containers.empty()) return MAPI_E_NOT_FOUND;
    const std::string id = EncodeEntryId({MAPI_ABCONT, containers.front().id});
    // ENTRYID is a variable-length type, so the block is sized by the encoded bytes and not by the
    // struct.
    auto block = mapi::AllocateBuffer<ENTRYID>(id.size());
    if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
    std::memcpy(block.get(), id.data(), id.size());
    *lpcbEntryID = static_cast<ULONG>(id.size());
    *lppEntryID = block.release();
    return S_OK;
  }

  // What the address book does not offer: notifications, one-off and new entries, name
  // resolution and the dialogs.
  HRESULT STDMETHODCALLTYPE Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK,
                                   ULONG* lpulConnection) override {
    if (lpulConnection != nullptr) *lpulConnection = 0;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE CreateOneOff(LPTSTR, LPTSTR, LPTSTR, ULONG, ULONG* lpcbEntryID,
                                         LPENTRYID* lppEntryID) override {
    return NoEntry(lpcbEntryID, lppEntryID);
  }
  HRESULT STDMETHODCALLTYPE NewEntry(ULONG_PTR, ULONG, ULONG, LPENTRYID, ULONG, LPENTRYID,
                                     ULONG* lpcbEIDNewEntry, LPENTRYID* lppEIDNewEntry) override {
    return NoEntry(lpcbEIDNewEntry, lppEIDNewEntry);
  }
  HRESULT STDMETHODCALLTYPE ResolveName(ULONG_PTR, ULONG, LPTSTR, LPADRLIST) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE Address(ULONG_PTR*, LPADRPARM, LPADRLIST* lppAdrList) override {
    if (lppAdrList != nullptr) *lppAdrList = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE Details(ULONG_PTR*, LPFNDISMISS, LPVOID, ULONG, LPENTRYID, LPFNBUTTON,
                                    LPVOID, LPTSTR, ULONG) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE RecipOptions(ULONG_PTR, ULONG, LPADRENTRY) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE QueryDefaultRecipOpt(LPTSTR, ULONG, ULONG* lpcValues,
                                                 LPSPropValue* lppOptions) override {
    if (lpcValues != nullptr) *lpcValues = 0;
    if (lppOptions != nullptr) *lppOptions = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE GetPAB(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) override {
    return NoEntry(lpcbEntryID, lppEntryID);
  }
  HRESULT STDMETHODCALLTYPE SetPAB(ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE SetDefaultDir(ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE PrepareRecips(ULONG, LPSPropTagArray, LPADRLIST) override {
    return MAPI_E_NO_SUPPORT;
  }

 private:
  // Static because it runs while the base's constructor arguments are evaluated, before the object
  // exists.
  static std::vector<store::Property> OwnProperties() {
    store::Property type;
    type.tag = PR_OBJECT_TYPE;
    type.value.type = PT_LONG;
    type.value.integer = MAPI_ADDRBOOK;
    return {type};
  }

  // Shared by the methods that would return an identifier; both outputs are cleared so that the
  // caller has nothing to free.
  static HRESULT NoEntry(ULONG* cb, LPENTRYID* entryId) {
    if (cb != nullptr) *cb = 0;
    if (entryId != nullptr) *entryId = nullptr;
    return MAPI_E_NO_SUPPORT;
  }

  // The stored search path, or every container in hierarchy order when none is stored.
  HRESULT SearchPathContainers(std::vector<AbObject>* out) {
    AbDatabase& db = *context_->db;
    std::vector<int64_t> ids;
    HRESULT hr = db.SearchPath(&ids);
    if (FAILED(hr)) return hr;
    // The root itself is not in the list, since the walk starts with its children.
    if (ids.empty()) return AllContainers(db, 0, out);
    for (int64_t id : ids) {
      AbObject container;
      hr = db.Get(id, &container);
      // One stored id that cannot be read fails the whole path; it is not skipped.
      if (FAILED(hr)) return hr;
      out->push_back(std::move(container));
    }
    return S_OK;
  }
};

}  // namespace

}  // namespace qv::addrbook

// ---- Creating the address book ------------------------------------------------------------------

using namespace qv::addrbook;

HRESULT CreateAddressBook(const std::filesystem::path& database, IMAPISession* session,
                          IAddrBook** out) {
  if (out == nullptr) return MAPI_E_INVALID_PARAMETER;
  *out = nullptr;
  // Shared ownership lets opened entries and tables use the same database through the context.
  // `session` may be null; CompareEntryIDs then does without it.
  auto context = std::make_shared<AbContext>();
  context->session = session;
  const HRESULT hr = AbDatabase::Open(database, &context->db);
  // The context and its unopened database go away here, and *out stays null.
  if (FAILED(hr)) return hr;
  *out = new AddressBook(std::move(context));
  return S_OK;
}

bool IsAddressBookEntryId(ULONG cbEntryID, const ENTRYID* entryId) {
  // Looks at the form only: an identifier whose object has been deleted still counts. The empty
  // one does not.
  AbEntryId decoded;
  return DecodeEntryId(cbEntryID, entryId, &decoded);
}

HRESULT CompareAddressBookEntryIds(ULONG cb1, const ENTRYID* id1, ULONG cb2, const ENTRYID* id2,
                                   ULONG* result) {
  if (result == nullptr) return MAPI_E_INVALID_PARAMETER;
  *result = FALSE;
  AbEntryId a;
  AbEntryId b;
  // Both spellings of the root are recognized first, because the empty one would fail
  // DecodeEntryId.
  const bool rootA = IsRoot(cb1, id1, &a);
  const bool rootB = IsRoot(cb2, id2, &b);
  if (!rootA && !DecodeEntryId(cb1, id1, &a)) return MAPI_E_UNKNOWN_ENTRYID;
  if (!rootB && !DecodeEntryId(cb2, id2, &b)) return MAPI_E_UNKNOWN_ENTRYID;
  // An empty identifier leaves its decoded type at 0 while the encoded root has MAPI_ABCONT, so
  // comparing fields would call them different. The flags make empty against encoded root TRUE,
  // and root against container 5 FALSE.
  if (rootA || rootB) {
    *result = rootA && rootB ? TRUE : FALSE;
  } else {
    *result = a.objectType == b.objectType && a.id == b.id ? TRUE : FALSE;
  }
  return S_OK;
}
