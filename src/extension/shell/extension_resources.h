// The extension's own resources: its string table, the two toolbar bitmaps and the scheduler
// dialog, registered for the library's instance at load together with the resources of the
// catalogue and of the report dialogs.
#pragma once

#include <windows.h>

// The toolbar images of the designer and viewer buttons, 24 x 23 pixels in the 16 standard
// colours.
inline constexpr UINT kBitmapDesignerButton = 116;
inline constexpr UINT kBitmapViewerButton = 118;
inline constexpr LONG kButtonImageWidth = 24;
inline constexpr LONG kButtonImageHeight = 23;
// The scheduler's informational dialog, found by name; its one button (IDOK) closes it.
inline constexpr char kSchedulerDialogName[] = "IDD_SCHEDULER_COMMERICAL";
inline constexpr UINT kSchedulerDialogId = 150;

// Registers every resource of the extension for `instance`; false when a table cannot be
// registered.
bool RegisterExtensionResources(HINSTANCE instance);
