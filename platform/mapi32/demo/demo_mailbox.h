// The demo mailbox: a profile description with one store of a few hundred varied messages in
// nested folders, a folder form, documents with summary properties, a named view, and an address
// book of two containers with users and distribution lists.  The same every time it is built.
//
// QvCreateDemoProfile (qv_admin.h) loads it; tests and the tools use it as a known store.
#pragma once

#include "description/store_description.h"

namespace qv::store {

// The demo description.  Its one store is "Personal Folders"; its profile name is left empty
// (the caller names the profile).
Profile BuildDemoProfile();

}  // namespace qv::store
