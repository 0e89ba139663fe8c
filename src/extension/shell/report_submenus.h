// Refilling the viewer's "Folder Reports" and "Personal Reports" submenus after the report
// dialogs or the property page changed the reports.
#pragma once

// Refills both submenus of the viewer that installed its commands last from its current
// selection; nothing when no viewer has installed commands.
void RefillReportSubmenus();
