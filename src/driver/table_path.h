// Table paths: the text that names the folder or address-book container a report reads.
//
// Components are display names joined with "@".  A folder path starts with the display name of a
// message store; each further component names a folder, starting below the root of the store's
// visible folder tree (a path of one component names that root).  An address-book path starts
// with "Address Book"; the second component names a container under the address book's root, each
// further one a child container, and the last may instead name an entry of the container before
// it (a distribution list).  Names compare exactly and case-sensitively; an empty component ends
// the path, so "Store@Inbox@" is "Store@Inbox".  A display name that contains "@" cannot be named.
#pragma once

#include <cstdint>
#include <string>

#include <mapi/mapi.h>

#include "mapi/mapi_function_table.h"
#include "tables/table_source.h"

// The first component of every address-book path.
inline constexpr char kAddressBookComponent[] = "Address Book";

// Where NextPathComponent stands in a path.
struct PathCursor {
  size_t position = 0;   // index of the separator (or the end) after the last component
  bool started = false;  // a component has been asked for
  bool ended = false;    // an empty component was met: the path has ended
};

// The next component of `path` into `component`, or false when there is none: the end of the
// text, or an empty component (after which the path stays ended).  Components are taken whole,
// whatever their length.
bool NextPathComponent(const char* path, PathCursor& cursor, std::string& component);

// What a table path resolves to.  The caller owns the objects.
struct ResolvedTable {
  MapiPtr<IMsgStore> store;           // the folder's message store; empty for address-book tables
  MapiPtr<IMAPIContainer> container;  // the folder or address-book container; empty if none
  std::string name;                   // the path's last component
  TableKind kind = kTableUnresolved;
};

// Opens the store and folder, or the address-book container, that `path` names.  With `silent`
// nonzero the store is opened without a dialog.  A missing name answers MAPI_E_NOT_FOUND; a path
// with no first component, or "Address Book" alone, names no container and answers S_OK with
// `table` empty.  On failure `table` is left empty.
HRESULT ResolveTablePath(LPMAPISESSION session, LPADRBOOK addressBook, const char* path,
                         LONG silent, ResolvedTable& table);
