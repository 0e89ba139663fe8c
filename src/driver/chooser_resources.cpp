/*
 * Defines the chooser's dialog template and tree images as constant tables. The images are not
 * loaded from files: Square computes their pixels at compile time, and the bitmap table points
 * into the resulting arrays.
 */
#include "driver/chooser_resources.h"

#include <array>

namespace {

inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The two STATIC controls with empty text are the fields for the profile name and the path. The
// tree is not listed, as the dialog makes it itself.
const QvDialogControl kChooserControls[] = {
    {"BUTTON", IDOK, "OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 188, 12, 50, 14},
    {"BUTTON", IDCANCEL, "Cancel", kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 188, 31, 50, 14},
    {"STATIC", kChooserProfileId, "", kChild | SS_LEFT, 0, 9, 12, 165, 8},
    {"STATIC", kChooserPathId, "", kChild | SS_LEFT, 0, 9, 40, 165, 8},
    {"STATIC", 0xFFFF, "Select a Folder or an Address Book:", kChild | SS_LEFT, 0, 4, 56, 136, 8},
    {"BUTTON", 0xFFFF, "Profile :", kChild | BS_GROUPBOX, 0, 4, 1, 177, 24},
    {"BUTTON", 0xFFFF, "Folder/Address Book:", kChild | BS_GROUPBOX, 0, 4, 28, 177, 24},
};

using Pixels = std::array<DWORD, kChooserImageSize * kChooserImageSize>;

// A 16 x 16 image: a square of `fill` with a border of `edge` on a white ground, inset by `inset`.
constexpr Pixels Square(DWORD fill, DWORD edge, int inset) {
  Pixels pixels{};
  for (int y = 0; y < kChooserImageSize; ++y) {
    for (int x = 0; x < kChooserImageSize; ++x) {
      // With an inset of 2, x and y from 2 to 13 are inside and 2 and 13 form the border: a 12 x
      // 12 square with a 10 x 10 fill.
      const bool inside = x >= inset && y >= inset && x < kChooserImageSize - inset &&
                          y < kChooserImageSize - inset;
      const bool border =
          inside && (x == inset || y == inset || x == kChooserImageSize - 1 - inset ||
                     y == kChooserImageSize - 1 - inset);
      // Pixels are stored row by row, so x = 3, y = 2 lands at 2 * 16 + 3 = 35.
      pixels[static_cast<size_t>(y * kChooserImageSize + x)] = !inside  ? 0x00FFFFFFu
                                                               : border ? edge
                                                                        : fill;
    }
  }
  return pixels;
}

// Selected images are the same shapes, brighter.
constexpr Pixels kProfile = Square(0x00808080u, 0x00202020u, 1);
constexpr Pixels kStore = Square(0x00C08040u, 0x00603000u, 1);
constexpr Pixels kStoreSelected = Square(0x00FFC080u, 0x00603000u, 1);
constexpr Pixels kFolder = Square(0x00E0C040u, 0x00806000u, 2);
constexpr Pixels kFolderSelected = Square(0x00FFF080u, 0x00806000u, 2);
constexpr Pixels kAddressBook = Square(0x004080C0u, 0x00003060u, 1);
constexpr Pixels kAddressBookSelected = Square(0x0080C0FFu, 0x00003060u, 1);
// Like the profile, a container has no brighter image for the selected state.
constexpr Pixels kContainer = Square(0x0060A060u, 0x00205020u, 3);

}  // namespace

// The header's extern declaration gives this constant external linkage. The control count is
// computed from the array, so it follows when a control is added.
const QvDialogTemplate kChooserTemplate = {
    kChooserTemplateId,
    "Select a folder/address book",
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    0,
    245,
    235,
    "MS Sans Serif",
    8,
    sizeof kChooserControls / sizeof kChooserControls[0],
    kChooserControls,
    nullptr};

// The order must match kChooserBitmapIds, since a position there is the image index: 110 is image
// 0 and 103 is image 1.
const QvBitmapResource kChooserBitmaps[kChooserImageCount] = {
    {110, kChooserImageSize, kChooserImageSize, kProfile.data()},
    {103, kChooserImageSize, kChooserImageSize, kStore.data()},
    {104, kChooserImageSize, kChooserImageSize, kStoreSelected.data()},
    {105, kChooserImageSize, kChooserImageSize, kFolder.data()},
    {106, kChooserImageSize, kChooserImageSize, kFolderSelected.data()},
    {107, kChooserImageSize, kChooserImageSize, kAddressBook.data()},
    {108, kChooserImageSize, kChooserImageSize, kAddressBookSelected.data()},
    {109, kChooserImageSize, kChooserImageSize, kContainer.data()},
};
