// The "Reports" page the extension adds to the property sheets of folders and stores.
#pragma once

#include <mailclient/exchext.h>

// Fills at most one page description into `pages` (`*count` becomes 0 or 1); always S_OK.
HRESULT GetReportsPages(LPEXCHEXTCALLBACK callback, LPPROPSHEETPAGEA pages, ULONG* count);
// Releases what the pages of GetReportsPages hold, when their sheet closes.
void FreeReportsPages(LPPROPSHEETPAGEA pages, ULONG count);
