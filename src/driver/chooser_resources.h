// The chooser's resources: dialog template 101 and the tree's bitmaps 103 to 110, as static
// tables that the driver registers with its strings (driver_strings.h).
#pragma once

#include <windows.h>

inline constexpr UINT kChooserTemplateId = 101;

// Control identifiers of the chooser dialog.
enum ChooserControlId : int {
  kChooserTreeId = 1000,     // the tree, made by the dialog itself
  kChooserPathId = 1001,     // shows the selected node's path
  kChooserProfileId = 1008,  // shows the profile name
};

// Bitmaps, in the order the tree's image list takes them (image indexes 0 to 7).
inline constexpr UINT kChooserBitmapIds[] = {110, 103, 104, 105, 106, 107, 108, 109};
inline constexpr int kChooserImageCount = 8;
inline constexpr int kChooserImageSize = 16;

extern const QvDialogTemplate kChooserTemplate;
extern const QvBitmapResource kChooserBitmaps[kChooserImageCount];
