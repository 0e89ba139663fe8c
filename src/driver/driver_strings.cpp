/*
 * Holds the driver's resource table and the one module instance its texts are loaded from.
 * SetDriverInstance and RegisterDriverStrings are separate steps and need the same instance, since
 * LoadDriverString looks only in the recorded one.
 */
#include "driver/driver_strings.h"

#include <windows.h>

#include "driver/chooser_resources.h"

namespace {

HINSTANCE driverInstance = nullptr;

const QvStringResource kDriverStrings[] = {
    {kStringCannotLogonStore, "Cannot Logon to the message store."},
    {kStringUnknownMapiError, "Unknown MAPI error!"},
    {kStringLargeResultWarning, "Warning: %u records will be returned.\nProceed?"},
};
const QvResourceTable kDriverResources = {
    kDriverStrings,    sizeof kDriverStrings / sizeof kDriverStrings[0],
    &kChooserTemplate, 1,
    kChooserBitmaps,   kChooserImageCount,
    nullptr,           0};

// DriverString's process-wide buffer: 254 characters and the NUL.
char driverStringBuffer[255];

}  // namespace

HINSTANCE DriverInstance() { return driverInstance; }

void SetDriverInstance(HINSTANCE instance) { driverInstance = instance; }

// The same table serves whichever instance is given; this does not change the recorded one.
bool RegisterDriverStrings(HINSTANCE instance) {
  return QvRegisterResources(instance, &kDriverResources) != FALSE;
}

int LoadDriverString(UINT id, char* buffer, int capacity) {
  return LoadStringA(driverInstance, id, buffer, capacity);
}

// A missing string clears the buffer, which would otherwise still show the text of an earlier
// call.
const char* DriverString(UINT id) {
  if (LoadDriverString(id, driverStringBuffer, sizeof driverStringBuffer) == 0)
    driverStringBuffer[0] = '\0';
  return driverStringBuffer;
}
