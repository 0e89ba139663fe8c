// Reading entry identifiers and opening folders by them, for the loader and the dumper of store
// descriptions.
#pragma once

#include <string>

#include "mapi/mapi.h"
#include "src/com_object.h"

namespace qv::store {

// The binary property `tag` of `object` (an entry identifier or record key) as bytes.
[[nodiscard]] HRESULT ReadEntryId(IMAPIProp* object, ULONG tag, std::string* out);

// Opens the folder `entryId` of `store` with the OpenEntry flags `flags`; *out holds the one
// reference handed out, and stays empty on failure.
[[nodiscard]] HRESULT OpenFolder(IMsgStore* store, const std::string& entryId, ULONG flags,
                                 MapiPtr<IMAPIFolder>* out);

}  // namespace qv::store
