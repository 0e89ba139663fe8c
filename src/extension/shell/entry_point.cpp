// The library's one extension export, ExchEntryPoint (also ordinal 1, which the client's
// registration names): a new extension object for every context the client opens.
#include <windows.h>

#include <mailclient/exchext.h>

#include "extension/shell/extension_objects.h"

extern "C" {

QV_EXPORT LPEXCHEXT CALLBACK ExchEntryPoint(void) { return ReportExtension::Create(); }

const QvExportOrdinal qv_export_ordinals[] = {{1, "ExchEntryPoint"}, {0, nullptr}};

}  // extern "C"
