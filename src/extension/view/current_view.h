// The view the mail client shows for a folder: the client is asked to store its current views,
// then the folder's named-view message is looked for in the personal views folder of the
// session's default store and opened (or the message a linked view names).
//
// Nothing is kept between calls but the number of the registered flush message.  Every MAPI
// object these operations open is released before they return, except the view message, which
// passes to the caller in a holder.  No message boxes are shown.
#pragma once

#include <vector>

#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>

// The failure of finding a view: no default store, or a view row whose values have wrong tags.
inline constexpr HRESULT kViewLookupFailed = static_cast<HRESULT>(0x80044005);

// The folder's view message (empty when the folder has no usable named view) and its view flag
// value (0 when no view row was used).  Negative: kViewLookupFailed without a default store, or
// the error of reading the store's properties, opening the views folder or reading the folder's
// entry identifier.
[[nodiscard]] HRESULT GetCurrentView(LPMAPISESSION session, LPMAPIFOLDER folder,
                                     MapiPtr<IMessage>& viewMessage, ULONG& viewFlags);

// Asks a running viewer window of the client to store its current views, and waits until it
// has.  Without such a window nothing is sent.
void FlushClientView();

// The first named-view message, in the views folder's table order, that belongs to the folder
// with `entryId` (in the store with `recordKey`, empty when unknown).  Success with no message
// when none matches or the matching one cannot be opened (`viewFlags` then holds what was read);
// negative only when comparing entry identifiers fails for want of memory.
[[nodiscard]] HRESULT FindNamedView(LPMAPISESSION session, LPMDB store, LPMAPIFOLDER views,
                                    const std::vector<BYTE>& entryId,
                                    const std::vector<BYTE>& recordKey,
                                    MapiPtr<IMessage>& viewMessage, ULONG& viewFlags);

// Whether a view-folder value names the folder with `entryId`: either the identifier without its
// four flag bytes, or the store's record key followed by the identifier.  A comparison that
// fails counts as different.  E_OUTOFMEMORY (and no match) when the comparison buffer cannot be
// made.
[[nodiscard]] HRESULT ViewFolderMatches(LPMAPISESSION session, const std::vector<BYTE>& entryId,
                                        const std::vector<BYTE>& recordKey,
                                        const SBinary& viewFolder, bool& matches);

// Opens the message holding the view of one row of the views folder: the row's own message, or
// for a linked view the message its link names (none for an empty link).  `viewFlags` receives
// the row's flag value first.  kViewLookupFailed for a value with a wrong tag;
// otherwise the result of OpenEntry.
[[nodiscard]] HRESULT OpenViewMessage(LPMAPISESSION session, LPMDB store,
                                      const SPropValue& flagsValue, const SPropValue& entryIdValue,
                                      const SPropValue& linkValue, MapiPtr<IMessage>& viewMessage,
                                      ULONG& viewFlags);
