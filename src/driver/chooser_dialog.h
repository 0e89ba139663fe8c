// The chooser: the modal dialog in which the user picks the table a logon reports on, a message
// store, a folder, an address-book container or a distribution list, from a tree below the
// logged-on profile.
//
// ChooseTable shows dialog template 101 of the driver's module and answers with the table path
// of the chosen node.  The tree is read lazily (chooser_node.h): the profile's stores and the
// "Address Book" node when the dialog opens, every other node's children on its first expansion.
// OK is refused, with a message box that says why, for the profile and for a node whose path
// would name another table or none (a name holding "@", an empty or overlong name, an overlong
// path).  One chooser is open at a time.
#pragma once

#include <mapi/mapi.h>

#include <cstddef>

#include <windows.h>

// What ChooseTable answers.
inline constexpr int kChooserConfirmed = 1;
inline constexpr int kChooserCancelled = 2;

// Shows the chooser owned by `owner` for the profile `profileName` of `session` (`addressBook`
// null when the session has none; both borrowed for the call).  On kChooserConfirmed the chosen
// path is in `path`, cut to `capacity` − 1 bytes; otherwise `path` is untouched.  The answer is
// kChooserCancelled when the user cancels, when the dialog cannot be shown, or when another
// chooser is open.  REQUIRES: capacity > 0; MAPI is bound.
int ChooseTable(HINSTANCE instance, HWND owner, LPMAPISESSION session, LPADRBOOK addressBook,
                const char* profileName, char* path, size_t capacity);
