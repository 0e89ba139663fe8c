// Stores a folder's view as its named-view message in the personal views folder of the session's
// default store, where the report extension looks for it.
//
// The message found for the folder (class kNamedViewClass, view folder equal to the folder's
// entry identifier without its flag bytes, or to the store's record key followed by the entry
// identifier) is updated; without one a new message is made.  Its properties: the class, the
// view's name as display name and subject, the two streams (written through IStream and
// committed), the flag value (kViewIsLink for a link), the view folder, and the link for a link
// (removed otherwise).  Nothing is saved unless every property was written.
#pragma once

#include <string>

#include "views/folder_view.h"

namespace qv::mailclient {

// S_OK; MAPI_E_NOT_FOUND when the session has no default store or the store no views folder;
// the writer's code for a view it cannot write (view_descriptor_writer.h); otherwise the failing
// MAPI call's code.  `folder` is any folder of the session (its store need not be the default).
[[nodiscard]] HRESULT SaveNamedView(LPMAPISESSION session, LPMAPIFOLDER folder,
                                    const FolderView& view, const std::string& name);

// The session's default store, opened for writing; MAPI_E_NOT_FOUND without one.
[[nodiscard]] HRESULT OpenDefaultStore(LPMAPISESSION session, LPMDB* store);

// The store's personal views folder; MAPI_E_NOT_FOUND without one.
[[nodiscard]] HRESULT OpenViewsFolder(LPMDB store, LPMAPIFOLDER* views);

}  // namespace qv::mailclient
