// Placeholder body until the report dialogs land.
#include "extension/catalogue/reports_dialog.h"

bool DefineReports(HWND, LPMAPISESSION, LPMAPIFOLDER) { return false; }
