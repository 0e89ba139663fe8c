// The report dialogs' resources ("IDD_DEFINE_REPORTS", the "Reports" page 105,
// "IDD_NEW_REPORT", "IDD_MODIFY_REPORT", icons 122 and 123), registered for the extension's
// instance at load.
#pragma once

#include <windows.h>

bool RegisterReportDialogResources(HINSTANCE instance);
