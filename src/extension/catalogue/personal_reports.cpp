// Placeholder bodies until the personal reports land.
#include "extension/catalogue/personal_reports.h"

MapiPtr<IMsgStore> OpenDefaultStore(LPMAPISESSION) { return {}; }
HRESULT OpenPersonalReportsFolder(LPMAPISESSION, MapiPtr<IMAPIFolder>&) { return MAPI_E_NOT_FOUND; }
