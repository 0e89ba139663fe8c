// A failure of a report run, as the engine reports it: what failed and the driver's own text.
#pragma once

#include <string>

#include "qv/engine_blocks.h"

namespace qv::engine {

enum class [[nodiscard]] RunStatus{
    kOk,
    kFailed,       // the report or query failed; the message says why
    kCancelled,    // the user answered No to the large-result question
    kWriteFailed,  // the output could not be written
    kInterrupted,  // stopped by a signal; the output written so far is whole
    kBadUsage,     // the report asks for something impossible (unknown field, bad formula)
};

struct EngineError {
  RunStatus status = RunStatus::kOk;
  std::string message;
};

// The message for a driver result: the driver's text when it gave one (resultErrorText),
// otherwise a text for the code; `what` names the call, e.g. "logon".
std::string DriverMessage(const char* what, DriverResult result, const char* errorText);

}  // namespace qv::engine
