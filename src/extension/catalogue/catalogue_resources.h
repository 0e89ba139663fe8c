// The report catalogue's own resources (the "IDD_MORE_REPORT" chooser), registered for the
// extension's instance at load.
#pragma once

#include <windows.h>

// The chooser's template and its controls.
inline constexpr UINT kMoreReportDialogId = 140;
inline constexpr int kMoreReportListId = 1001;

bool RegisterCatalogueResources(HINSTANCE instance);
