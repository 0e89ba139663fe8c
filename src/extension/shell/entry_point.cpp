// Placeholder entry point until the extension objects land: no object.
#include <mailclient/exchext.h>

extern "C" QV_EXPORT LPEXCHEXT CALLBACK ExchEntryPoint(void) { return nullptr; }
