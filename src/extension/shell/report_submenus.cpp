// Placeholder body until the commands land.
#include "extension/shell/report_submenus.h"

void RefillReportSubmenus() {}
