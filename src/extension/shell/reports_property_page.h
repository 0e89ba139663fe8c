// The "Reports" page the extension adds to the property sheets of folders and stores.
#pragma once

#include <mailclient/exchext.h>

// Fills at most one page description into `pages` (`*count` becomes 0 or 1); always S_OK.  The
// page lists the reports of the sheet's own folder, or of a store's top folder.  Its description
// owns the page's state (its lParam) until FreeReportsPages.
HRESULT GetReportsPages(LPEXCHEXTCALLBACK callback, LPPROPSHEETPAGEA pages, ULONG* count);
// Releases what the pages of GetReportsPages hold, when their sheet closes.
void FreeReportsPages(LPPROPSHEETPAGEA pages, ULONG count);
