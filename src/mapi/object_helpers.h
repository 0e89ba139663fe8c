// Helpers that open MAPI objects by display name or entry identifier, read an entry identifier,
// find a message that can be opened, and read a long text property through a stream.
//
// Every helper returns MAPI's HRESULT unchanged, except that the name lookups answer
// MAPI_E_NOT_FOUND for a missing name and OpenFirstMessage answers MAPI_E_TABLE_EMPTY when no
// message opens.  Objects come back in MapiPtr holders owned by the caller; on failure an out
// holder is left empty unless its comment says otherwise.  Name comparisons are exact and
// case-sensitive.
#pragma once

#include <mapi/mapi.h>

#include <memory>
#include <vector>

#include "mapi/mapi_function_table.h"

// The root of the store's visible folder tree (the folder named by PR_IPM_SUBTREE_ENTRYID).
HRESULT OpenStoreRoot(LPMDB store, MapiPtr<IMAPIFolder>& root);

// The message store of the session whose display name is `name`, and its root folder.  With
// `silent` nonzero the store is opened without any dialog.
HRESULT OpenStoreByName(LPMAPISESSION session, const char* name, BOOL silent,
                        MapiPtr<IMsgStore>& store, MapiPtr<IMAPIFolder>& root);

// Replaces `folder` by its subfolder named `name`, opened through `store`.  When no subfolder has
// that name the answer is MAPI_E_NOT_FOUND and `folder` stays in place; when opening the found
// subfolder fails, `folder` is left empty.
HRESULT OpenSubfolderByName(LPMDB store, MapiPtr<IMAPIFolder>& folder, const char* name);

// The container named `name` among the children of the address book's root container.  With no
// address book, or no child of that name, the answer is MAPI_E_NOT_FOUND.
HRESULT OpenRootContainerChild(LPADRBOOK addressBook, const char* name,
                               MapiPtr<IABContainer>& container);

// Replaces `container` by its child container named `name`, opened through `addressBook`; with
// `alsoEntries` set, an entry of that name in the container's contents (a distribution list) is
// looked for when no child container opens.  When nothing of that name is found the answer is
// MAPI_E_NOT_FOUND and `container` stays in place.
HRESULT OpenChildContainerByName(LPADRBOOK addressBook, MapiPtr<IABContainer>& container,
                                 const char* name, BOOL alsoEntries);

// A copy of the object's entry identifier (PR_ENTRYID).  E_OUTOFMEMORY when the copy cannot be
// made; `entryId` is left empty on failure.
HRESULT ReadEntryId(LPMAPIPROP object, std::vector<BYTE>& entryId);

// The first message of the folder's contents, in table order, that opens with best access.
// MAPI_E_TABLE_EMPTY when the folder has no messages or none of them opens.
HRESULT OpenFirstMessage(LPMAPIFOLDER folder, MapiPtr<IMessage>& message);

// The text of property `propTag` of the message with entry identifier (`entryIdSize`, `entryId`)
// in `container`, read through a stream: at most 65,534 bytes, NUL-terminated.  Null when the
// message, the property or the stream cannot be read, or memory runs out; empty when the stream's
// read fails.  *result tells a text from a failure: S_OK for a text and for a message without
// the property (null), else the failing call's code (E_OUTOFMEMORY for the text's buffer), so
// that an unreadable text is never taken for an empty one.
std::unique_ptr<char[]> ReadStreamText(LPMAPICONTAINER container, ULONG entryIdSize,
                                       LPENTRYID entryId, ULONG propTag, HRESULT* result);

// The same for an entry of the address book (a mail user or distribution list), opened read-only
// through `addressBook`: address-book entries do not open as messages.
std::unique_ptr<char[]> ReadAddressEntryStreamText(LPADRBOOK addressBook, ULONG entryIdSize,
                                                   LPENTRYID entryId, ULONG propTag,
                                                   HRESULT* result);
