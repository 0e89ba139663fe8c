// The driver's module instance and its resources: the string table, and the chooser's dialog
// template and bitmaps (chooser_resources.h).
//
// The driver's entry point records its instance at process attach and registers the resources
// for it; every text the driver loads comes from there.
#pragma once

#include <win/types.h>

// Identifiers of the driver's strings.
enum DriverStringId : UINT {
  kStringCannotLogonStore = 1,   // "Cannot Logon to the message store."
  kStringUnknownMapiError = 2,   // "Unknown MAPI error!"
  kStringLargeResultWarning = 3  // "Warning: %u records will be returned.\nProceed?"
};

// The module instance recorded at attach (null before).
HINSTANCE DriverInstance();
void SetDriverInstance(HINSTANCE instance);

// Registers the driver's resources with the Windows layer for `instance`.  Returns whether the
// layer accepted it.
bool RegisterDriverStrings(HINSTANCE instance);

// Loads string `id` of the driver's module into `buffer` (`capacity` bytes including the NUL).
// Returns the number of characters copied, 0 when the string is missing.
int LoadDriverString(UINT id, char* buffer, int capacity);

// String `id` in a process-wide buffer of 255 bytes, overwritten by the next call.  Empty when the
// string is missing.
const char* DriverString(UINT id);
