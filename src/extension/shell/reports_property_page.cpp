// Placeholder bodies until the property page lands: no page.
#include "extension/shell/reports_property_page.h"

HRESULT GetReportsPages(LPEXCHEXTCALLBACK, LPPROPSHEETPAGEA, ULONG* count) {
  if (count) *count = 0;
  return S_OK;
}
void FreeReportsPages(LPPROPSHEETPAGEA, ULONG) {}
