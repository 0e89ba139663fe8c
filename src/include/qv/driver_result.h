// The result of every export of the driver.
#pragma once

#include <cstdint>

enum DriverResult : uint32_t {
  resultOk = 0,            // the call did what was asked
  resultErrorText = 1,     // failed; the engine's error buffer holds the text
  resultNoMemory = 2,      // an allocation failed
  resultCancelled = 6,     // the user cancelled, or a question was answered No
  resultBadValue = 7,      // an argument or an engine block held a value the driver cannot use
  resultNotSupported = 8,  // the driver does not offer this operation
  resultNoMapi = 13,       // MAPI could not be loaded or lacks a function the driver needs
};
