/*
 * Reads the session's status table in batches of up to twenty rows until one describes the MAPI
 * subsystem, then copies that row's display name before its batch is freed.
 */
#include "extension/shell/profile_name.h"

#include <mapi/mapi_holders.h>

HRESULT ReadProfileName(LPMAPISESSION session, std::string& name) {
  MapiPtr<IMAPITable> table;
  if (HRESULT hr = session->GetStatusTable(0, table.put()); FAILED(hr)) return hr;
  SizedSPropTagArray(2, columns) = {2, {PR_RESOURCE_TYPE, PR_DISPLAY_NAME_A}};
  if (HRESULT hr = table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0); FAILED(hr))
    return hr;
  for (;;) {
    LPSRowSet rows = nullptr;
    if (HRESULT hr = table->QueryRows(20, 0, &rows); FAILED(hr)) return hr;
    // QueryRows moves on past the rows it returned, so an empty batch marks the end of the table;
    // even that one has to be freed.
    if (rows->cRows == 0) {
      FreeProws(rows);
      return MAPI_E_NOT_FOUND;
    }
    for (ULONG i = 0; i < rows->cRows; ++i) {
      const SPropValue* props = rows->aRow[i].lpProps;
      if (rows->aRow[i].cValues < 2 || props[0].ulPropTag != PR_RESOURCE_TYPE ||
          props[0].Value.ul != MAPI_SUBSYSTEM || props[1].ulPropTag != PR_DISPLAY_NAME_A)
        continue;
      name = props[1].Value.lpszA;
      FreeProws(rows);
      return S_OK;
    }
    FreeProws(rows);
  }
}
