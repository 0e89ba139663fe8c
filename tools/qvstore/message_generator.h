// Large generated folders for benchmarks and tests: `count` messages with varied senders,
// subjects, body sizes, times and importance, the same for the same seed.  Written in the
// store's bulk mode, one transaction for the whole run (nothing of a failed run stays).
#pragma once

#include <cstdint>
#include <string>

#include "mapi/mapi.h"

namespace qv::qvstore {

// Writes the messages into `folder` of `store`.  On failure *error says which message failed.
HRESULT GenerateMessages(IMsgStore* store, IMAPIFolder* folder, uint64_t count, uint64_t seed,
                         std::string* error);

}  // namespace qv::qvstore
