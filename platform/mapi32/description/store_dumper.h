// Reads a profile back as a Profile description: its stores' folders and messages, its address
// book, its personal forms and its settings.  Loading the result gives the same profile again.
#pragma once

#include <string>

#include "description/store_description.h"

namespace qv::store {

// Reads the profile `profileName`.  On failure answers the HRESULT and sets *error to what could
// not be read.
HRESULT DumpProfile(const std::string& profileName, Profile* out, std::string* error);

}  // namespace qv::store
