/*
 * Locates the message holding a folder's named view and opens it. GetCurrentView first has a
 * running viewer flush, then opens the default store's views folder and passes the folder's entry
 * identifier and store record key to FindNamedView. That walks the contents table, lets
 * ViewFolderMatches judge the named-view rows and gives the first match to OpenViewMessage. The
 * flush must come before the table is read, or a view just changed in the viewer is missed.
 */
#include "extension/view/current_view.h"

#include <windows.h>

#include <cstring>

#include "extension/catalogue/personal_reports.h"
#include "extension/view/view_descriptor_layout.h"
#include "mapi/table_cursor.h"

namespace {

using namespace view_layout;

// RegisterWindowMessage gives equal strings the same number in different processes, so this text
// must stay exactly what the viewer registers.
constexpr char kFlushViewMessage[] = "Microsoft Exchange 4.0 Flush View";
constexpr char kViewerClass[] = "Microsoft Exchange 4.0 Viewer";
// An ENTRYID structure begins with its four abFlags bytes.
constexpr ULONG kEntryIdFlagBytes = 4;

// The columns of the views folder's contents table, in this order.
enum ViewColumnIndex { kClassColumn, kEntryIdColumn, kFolderColumn, kFlagsColumn, kLinkColumn };

// Copies the bytes so that they outlive the MAPI buffer. The holder takes that buffer before the
// result is checked, and on failure `copy` is left empty.
HRESULT CopyBinary(LPMAPIPROP object, ULONG tag, std::vector<BYTE>& copy) {
  copy.clear();
  LPSPropValue value = nullptr;
  const HRESULT hr = HrGetOneProp(object, tag, &value);
  MapiBuffer<SPropValue> held(value);
  if (FAILED(hr)) return hr;
  const SBinary& bin = value->Value.bin;
  copy.assign(bin.lpb, bin.lpb + bin.cb);
  return hr;
}

// Whether the session takes the two identifiers for the same object; a failed comparison counts
// as different.
bool SameEntry(LPMAPISESSION session, const std::vector<BYTE>& entryId, const BYTE* other,
               size_t otherSize) {
  ULONG same = FALSE;
  const HRESULT hr = session->CompareEntryIDs(
      static_cast<ULONG>(entryId.size()),
      reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(entryId.data())), static_cast<ULONG>(otherSize),
      reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(other)), 0, &same);
  return SUCCEEDED(hr) && same;
}

}  // namespace

void FlushClientView() {
  static const UINT message = RegisterWindowMessageA(kFlushViewMessage);
  // SendMessage, unlike PostMessage, returns after the window has handled the message, so a table
  // opened afterwards can show what was stored.
  if (HWND viewer = FindWindowA(kViewerClass, nullptr)) SendMessageA(viewer, message, 0, 0);
}

HRESULT ViewFolderMatches(LPMAPISESSION session, const std::vector<BYTE>& entryId,
                          const std::vector<BYTE>& recordKey, const SBinary& viewFolder,
                          bool& matches) {
  matches = false;
  // The first form leaves out the identifier's flag bytes: they are put back as zeros.
  void* buffer = nullptr;
  // A 20-byte value gives a 24-byte buffer: four zeros, then the value. An empty value still gets
  // the four zeros, and its pointer is not read.
  if (FAILED(MAPIAllocateBuffer(viewFolder.cb + kEntryIdFlagBytes, &buffer))) return E_OUTOFMEMORY;
  MapiBuffer<BYTE> withFlags(static_cast<BYTE*>(buffer));
  std::memset(buffer, 0, kEntryIdFlagBytes);
  if (viewFolder.cb > 0) {
    std::memcpy(withFlags.get() + kEntryIdFlagBytes, viewFolder.lpb, viewFolder.cb);
  }
  matches = SameEntry(session, entryId, withFlags.get(), viewFolder.cb + kEntryIdFlagBytes);
  // The second form is the store's record key, then the whole identifier.
  if (!matches && recordKey.size() < viewFolder.cb &&
      (recordKey.empty() || std::memcmp(viewFolder.lpb, recordKey.data(), recordKey.size()) == 0)) {
    // The size test is strict, so at least one byte remains here and the subtraction cannot wrap.
    // With a 16-byte key, a 40-byte value leaves 24 bytes to compare; with an empty key the whole
    // value is compared.
    matches = SameEntry(session, entryId, viewFolder.lpb + recordKey.size(),
                        viewFolder.cb - recordKey.size());
  }
  return S_OK;
}

HRESULT OpenViewMessage(LPMAPISESSION session, LPMDB store, const SPropValue& flagsValue,
                        const SPropValue& entryIdValue, const SPropValue& linkValue,
                        MapiPtr<IMessage>& viewMessage, ULONG& viewFlags) {
  viewMessage.reset();
  // A table row carries an error tag in place of a value the message lacks, so comparing the tag
  // also catches missing properties before the union is read.
  if (flagsValue.ulPropTag != kViewFlagsTag) return kViewLookupFailed;
  viewFlags = flagsValue.Value.ul;
  ULONG type = 0;
  if (viewFlags & kViewIsLink) {
    if (linkValue.ulPropTag != kLinkTag) return kViewLookupFailed;
    const SBinary& link = linkValue.Value.bin;
    if (link.cb == 0) return S_OK;
    // The session opens entries of whichever store they belong to, so a link may lead outside
    // `store`; the row's own message is opened through `store` itself.
    return session->OpenEntry(link.cb, reinterpret_cast<LPENTRYID>(link.lpb), nullptr,
                              MAPI_BEST_ACCESS, &type, viewMessage.put_as<IUnknown>());
  }
  if (entryIdValue.ulPropTag != PR_ENTRYID) return kViewLookupFailed;
  const SBinary& id = entryIdValue.Value.bin;
  return store->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, MAPI_BEST_ACCESS,
                          &type, viewMessage.put_as<IUnknown>());
}

HRESULT FindNamedView(LPMAPISESSION session, LPMDB store, LPMAPIFOLDER views,
                      const std::vector<BYTE>& entryId, const std::vector<BYTE>& recordKey,
                      MapiPtr<IMessage>& viewMessage, ULONG& viewFlags) {
  viewMessage.reset();
  SizedSPropTagArray(5, columns) = {
      5, {PR_MESSAGE_CLASS_A, PR_ENTRYID, kViewFolderTag, kViewFlagsTag, kLinkTag}};
  MapiTableCursor cursor;
  // A contents table that cannot be opened or prepared counts as holding no view, not as an error.
  if (!cursor.OpenContentsTable(views) ||
      !cursor.Prepare(reinterpret_cast<const SPropTagArray*>(&columns), nullptr, nullptr)) {
    return S_OK;
  }
  while (const SRow* row = cursor.NextRow()) {
    // The columns are read by index up to kLinkColumn, which is 4.
    if (row->cValues < 5) continue;
    const SPropValue* values = row->lpProps;
    if (values[kClassColumn].ulPropTag != PR_MESSAGE_CLASS_A ||
        values[kFolderColumn].ulPropTag != kViewFolderTag ||
        lstrcmpiA(values[kClassColumn].Value.lpszA, kNamedViewClass) != 0) {
      continue;
    }
    bool matches = false;
    const HRESULT hr =
        ViewFolderMatches(session, entryId, recordKey, values[kFolderColumn].Value.bin, matches);
    if (FAILED(hr)) return hr;
    if (!matches) continue;
    const HRESULT opened =
        OpenViewMessage(session, store, values[kFlagsColumn], values[kEntryIdColumn],
                        values[kLinkColumn], viewMessage, viewFlags);
    // A view that cannot be opened is no view: the report is then made without one.
    if (FAILED(opened)) {
      viewMessage.reset();
      return S_OK;
    }
    // The first match ends the search whether or not it could be opened; later matches are not
    // tried.
    return opened;
  }
  return S_OK;
}

HRESULT GetCurrentView(LPMAPISESSION session, LPMAPIFOLDER folder, MapiPtr<IMessage>& viewMessage,
                       ULONG& viewFlags) {
  viewMessage.reset();
  // FindNamedView leaves the flags alone when no row matches, so the zero has to be set here.
  viewFlags = 0;
  FlushClientView();

  MapiPtr<IMsgStore> store = OpenDefaultStore(session);
  if (!store) return kViewLookupFailed;
  SizedSPropTagArray(2, tags) = {2, {PR_VALID_FOLDER_MASK, PR_VIEWS_ENTRYID}};
  ULONG count = 0;
  LPSPropValue values = nullptr;
  const HRESULT props =
      store->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
  MapiBuffer<SPropValue> heldValues(values);
  // GetProps succeeds with a warning when just some properties are missing, so the tags are
  // checked one by one below, and that warning may be returned as it is.
  if (FAILED(props)) return props;
  // A store that does not say it has a views folder, or gives no identifier for one, has none.
  if (count != 2 || values[0].ulPropTag != PR_VALID_FOLDER_MASK ||
      (values[0].Value.ul & FOLDER_VIEWS_VALID) == 0 || values[1].ulPropTag != PR_VIEWS_ENTRYID) {
    return props;
  }
  ULONG type = 0;
  MapiPtr<IMAPIFolder> views;
  HRESULT hr =
      store->OpenEntry(values[1].Value.bin.cb, reinterpret_cast<LPENTRYID>(values[1].Value.bin.lpb),
                       nullptr, MAPI_BEST_ACCESS, &type, views.put_as<IUnknown>());
  if (FAILED(hr)) return hr;

  std::vector<BYTE> entryId;
  hr = CopyBinary(folder, PR_ENTRYID, entryId);
  if (FAILED(hr)) return hr;
  std::vector<BYTE> recordKey;
  // The record key is optional: without it the second form is compared as a bare identifier.
  if (FAILED(CopyBinary(folder, PR_STORE_RECORD_KEY, recordKey))) recordKey.clear();
  return FindNamedView(session, store.get(), views.get(), entryId, recordKey, viewMessage,
                       viewFlags);
}
