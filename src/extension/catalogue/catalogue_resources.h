// The report catalogue's own resources (the "IDD_MORE_REPORT" chooser), registered for the
// extension's instance at load.
#pragma once

#include <windows.h>

bool RegisterCatalogueResources(HINSTANCE instance);
