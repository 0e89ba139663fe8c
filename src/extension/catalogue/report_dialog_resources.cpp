// Placeholder until the report dialogs land: nothing to register yet.
#include "extension/catalogue/report_dialog_resources.h"

bool RegisterReportDialogResources(HINSTANCE) { return true; }
