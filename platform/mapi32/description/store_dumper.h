// Reads a profile back as a store description and writes it to a stream: its stores' folders
// and messages, its address book, its personal forms and its settings.  Loading the result gives
// the same profile again.
//
// Memory does not grow with the number of messages: the folder tree and what comes before the
// stores (address book, forms, settings) are read whole, the messages one at a time, each
// written out before the next is read.
#pragma once

#include <ostream>
#include <string>

#include "mapi/mapi_types.h"

namespace qv::store {

// Writes the profile `profileName` to `out`.  On failure answers the HRESULT and sets *error to
// what could not be read or written; what was written before the failure stays in `out`.
HRESULT DumpProfile(const std::string& profileName, std::ostream& out, std::string* error);

}  // namespace qv::store
