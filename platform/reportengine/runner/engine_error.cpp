/*
 * Builds the one-line message for a driver result, from the driver's own text or from a fixed text
 * per code.
 */
#include "engine_error.h"

namespace qv::engine {

std::string DriverMessage(const char* what, DriverResult result, const char* errorText) {
  std::string prefix = std::string(what) + " failed: ";
  switch (result) {
    case resultOk:
      return std::string();
    case resultErrorText:
      // A null or empty buffer counts as no text, so callers without an error buffer may pass
      // null.
      return prefix + (errorText && *errorText ? errorText : "the driver gave no reason");
    case resultNoMemory:
      return prefix + "the driver ran out of memory";
    case resultCancelled:
      return prefix + "cancelled";
    case resultBadValue:
      return prefix + "a value cannot be converted";
    case resultNotSupported:
      return prefix + "not supported by the driver";
    case resultNoMapi:
      return prefix + "the message system (MAPI32.DLL) cannot be loaded or started";
  }
  // Reached by codes the switch does not name; the number is kept in the message.
  return prefix + "driver result " + std::to_string(static_cast<unsigned>(result));
}

}  // namespace qv::engine
