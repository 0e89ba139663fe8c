// Placeholder bodies until the report actions land.
#include "extension/catalogue/report_actions.h"

bool ViewReport(HWND, LPMAPISESSION, LPMAPIFOLDER, LPMAPIFOLDER, const char*) { return false; }
bool DeleteReport(HWND, LPMAPIFOLDER, const char*) { return false; }
bool ChooseReport(HWND, LPMAPIFOLDER, std::string&) { return false; }
