/*
 * Finds the session's default message store by walking its stores table, then opens that store's
 * common views folder. OpenPersonalReportsFolder sees only the holder that OpenDefaultStore
 * returns, so an unreadable table, a missing default and a store that will not open all become
 * MAPI_E_NOT_FOUND, while failures of GetProps and OpenEntry keep their own codes.
 */
#include "extension/catalogue/personal_reports.h"

#include "mapi/table_cursor.h"

MapiPtr<IMsgStore> OpenDefaultStore(LPMAPISESSION session) {
  MapiPtr<IMsgStore> store;
  MapiTableCursor cursor;
  SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_DEFAULT_STORE}};
  if (!cursor.OpenStoresTable(session) ||
      !cursor.Prepare(reinterpret_cast<const SPropTagArray*>(&columns), nullptr, nullptr))
    return store;
  while (const SRow* row = cursor.NextRow()) {
    // A property the table cannot supply comes back with an error type in its tag, so the whole
    // tag is compared before the value is read.
    if (row->cValues < 2 || row->lpProps[1].ulPropTag != PR_DEFAULT_STORE ||
        !row->lpProps[1].Value.b)
      continue;
    const SPropValue& id = row->lpProps[0];
    if (id.ulPropTag == PR_ENTRYID &&
        FAILED(session->OpenMsgStore(0, id.Value.bin.cb,
                                     reinterpret_cast<LPENTRYID>(id.Value.bin.lpb), nullptr,
                                     MDB_WRITE, store.put())))
      store.reset();
    break;
  }
  return store;
}

HRESULT OpenPersonalReportsFolder(LPMAPISESSION session, MapiPtr<IMAPIFolder>& folder) {
  folder.reset();
  MapiPtr<IMsgStore> store = OpenDefaultStore(session);
  if (!store) return MAPI_E_NOT_FOUND;
  SizedSPropTagArray(2, tags) = {2, {PR_VALID_FOLDER_MASK, PR_COMMON_VIEWS_ENTRYID}};
  ULONG count = 0;
  LPSPropValue values = nullptr;
  HRESULT hr = store->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
  MapiBuffer<SPropValue> held(values);
  // A missing property still gives a success code, MAPI_W_ERRORS_RETURNED, so the tags are checked
  // separately below.
  if (FAILED(hr)) return hr;
  // A store that says it has no valid common views folder usually has no identifier for one
  // either: that is no folder, not a failure.
  if (count != 2 || values[0].ulPropTag != PR_VALID_FOLDER_MASK) return E_FAIL;
  if ((values[0].Value.l & FOLDER_COMMON_VIEWS_VALID) == 0) return S_OK;
  if (values[1].ulPropTag != PR_COMMON_VIEWS_ENTRYID) return E_FAIL;
  ULONG type = 0;
  return store->OpenEntry(values[1].Value.bin.cb,
                          reinterpret_cast<LPENTRYID>(values[1].Value.bin.lpb), nullptr,
                          MAPI_BEST_ACCESS, &type, folder.put_as<IUnknown>());
}
