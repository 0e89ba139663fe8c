// Placeholder bodies until the report dialogs land.
#include "extension/catalogue/report_properties_dialog.h"

bool NewReport(HWND, LPMAPISESSION, LPMAPIFOLDER, LPMAPIFOLDER, std::string&) { return false; }
bool ModifyReport(HWND, LPMAPISESSION, LPMAPIFOLDER, LPMAPIFOLDER, std::string&) { return false; }
