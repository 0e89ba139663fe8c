/*
 * Builds the report dialogs' templates and their two icons as constant tables and registers them
 * under a module instance. Control lists that several dialogs share are written once and joined,
 * so an edit to the report list reaches both the dialog and the page, and an edit to the name and
 * description fields reaches both New and Modify. The icons are drawn by arithmetic when the
 * program is compiled. The tables refer to one another by pointer, so what they name has static
 * storage.
 */
#include "extension/catalogue/report_dialog_resources.h"

#include <array>

namespace {

inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
inline constexpr DWORD kButton = kChild | BS_PUSHBUTTON | WS_TABSTOP;
inline constexpr DWORD kLabel = kChild | SS_LEFT;
inline constexpr DWORD kGroup = kChild | BS_GROUPBOX;
inline constexpr DWORD kLineEdit = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
inline constexpr DWORD kNoWrapText = 0x000Cu;  // SS_LEFTNOWORDWRAP: one line, cut at the edge
inline constexpr DWORD kModal = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// Marks labels, group boxes and icons that no code looks up. Several controls of one template
// carry it, so it cannot single one out.
inline constexpr WORD kNoId = 0xFFFF;

using Control = QvDialogControl;

template <size_t A, size_t B>
constexpr std::array<Control, A + B> Join(const std::array<Control, A>& a,
                                          const std::array<Control, B>& b) {
  // All of a comes before all of b, and a dialog takes its tab order and radio groups from that
  // order. Two sources joined with the eleven list controls give thirteen, with the first of b at
  // index 2.
  std::array<Control, A + B> joined{};
  for (size_t i = 0; i < A; ++i) joined[i] = a[i];
  for (size_t i = 0; i < B; ++i) joined[A + i] = b[i];
  return joined;
}

// The two source buttons, whose texts differ between the dialog and the page.
constexpr std::array<Control, 2> Sources(const char* personalText, const char* folderText) {
  // WS_GROUP opens the radio group here, and the next control to carry it is the report list,
  // which closes the group. Without it there, the group would run on into the buttons that follow.
  return {
      {{"BUTTON", kPersonalReportsId, personalText,
        kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 7, 7, 90, 10},
       {"BUTTON", kFolderReportsId, folderText, kChild | BS_AUTORADIOBUTTON, 0, 7, 19, 90, 10}}};
}

// The report list, its actions and the selected report's description: the dialog and the page.
constexpr std::array<Control, 11> kReportList = {{
    {"STATIC", kNoId, "&Reports:", kLabel, 0, 7, 34, 60, 8},
    {"LISTBOX", kReportListId, "",
     kChild | LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, 0, 7, 44, 130,
     70},
    {"BUTTON", kNewButtonId, "&New...", kButton, 0, 145, 44, 50, 14},
    {"BUTTON", kModifyButtonId, "&Modify...", kButton, 0, 145, 61, 50, 14},
    {"BUTTON", kDeleteButtonId, "&Delete", kButton, 0, 145, 78, 50, 14},
    {"BUTTON", kViewButtonId, "&View", kButton, 0, 145, 95, 50, 14},
    {"BUTTON", kNoId, "Description", kGroup, 0, 7, 118, 246, 48},
    {"STATIC", kNoId, "Title:", kLabel, 0, 13, 130, 46, 8},
    {"STATIC", kTitleTextId, "", kChild | kNoWrapText | SS_NOPREFIX, 0, 61, 130, 186, 8},
    {"STATIC", kNoId, "Comments:", kLabel, 0, 13, 142, 46, 8},
    {"STATIC", kCommentsTextId, "", kChild | SS_LEFT | SS_NOPREFIX, 0, 61, 142, 186, 20},
}};

constexpr auto kDefineReportsControls =
    Join(Join(Sources("&Personal Reports", "&Folder Reports"), kReportList),
         std::array<Control, 2>{{{"BUTTON", kCloseButtonId, "&Close", kButton, 0, 203, 44, 50, 14},
                                 {"BUTTON", kHelpButtonId, "&Help", kButton, 0, 203, 61, 50, 14}}});
// The page has neither Close nor Help.
constexpr auto kReportsPageControls =
    Join(Sources("Personal Reports", "Folder Reports"), kReportList);

// The name and description edits of both properties dialogs, and the designer button with its
// icon.
constexpr std::array<Control, 9> kPropertiesEdits = {{
    {"STATIC", kNoId, "Report &Name:", kLabel, 0, 7, 9, 60, 8},
    {"EDIT", kReportNameEditId, "", kLineEdit, 0, 69, 7, 141, 12},
    {"BUTTON", kNoId, "Description", kGroup, 0, 7, 24, 203, 78},
    {"STATIC", kNoId, "&Title:", kLabel, 0, 13, 38, 46, 8},
    {"EDIT", kTitleEditId, "", kLineEdit, 0, 61, 36, 143, 12},
    {"STATIC", kNoId, "&Comments:", kLabel, 0, 13, 54, 46, 8},
    {"EDIT", kCommentsEditId, "",
     kChild | WS_BORDER | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
     0, 61, 52, 143, 44},
    {"STATIC", kNoId, "#122", kChild | SS_ICON, 0, 17, 120, 20, 20},
    {"BUTTON", kDesignerButtonId, "Quorvel Reports &Designer", kButton, 0, 42, 123, 110, 14},
}};

// OK is the default button, so Enter presses it, except in the comments edit, where ES_WANTRETURN
// keeps Enter for a new line.
constexpr std::array<Control, 3> kPropertiesButtons = {{
    {"BUTTON", IDOK, "OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, 218, 7, 50, 14},
    {"BUTTON", IDCANCEL, "Cancel", kButton, 0, 218, 24, 50, 14},
    {"BUTTON", kHelpButtonId, "&Help", kButton, 0, 218, 41, 50, 14},
}};

// Only New has this block. Its box starts at y 108, below the description box that ends at 24 + 78
// = 102, and also encloses the designer icon and button of kPropertiesEdits. The text "#123" is
// kReportFileIconId in decimal, so the two must change together.
constexpr std::array<Control, 3> kCreateFrom = {{
    {"BUTTON", kNoId, "Create From:", kGroup, 0, 7, 108, 203, 60},
    {"STATIC", kNoId, "#123", kChild | SS_ICON, 0, 17, 143, 20, 20},
    {"BUTTON", kReportFileButtonId, "Quorvel Reports &File", kButton, 0, 42, 146, 110, 14},
}};

constexpr auto kNewReportControls = Join(Join(kPropertiesEdits, kCreateFrom), kPropertiesButtons);
constexpr auto kModifyReportControls = Join(kPropertiesEdits, kPropertiesButtons);

template <size_t N>
constexpr UINT CountOf(const std::array<Control, N>&) {
  return static_cast<UINT>(N);
}

// The last field is the name a template can be found by; the page has none and is reached by its
// id. Each count must come from the same array as the pointer beside it.
const QvDialogTemplate kDialogs[] = {
    {kDefineReportsTemplateId, "Define Reports", kModal, 0, 0, 0, 260, 173, "MS Sans Serif", 8,
     CountOf(kDefineReportsControls), kDefineReportsControls.data(), kDefineReportsTemplate},
    {kReportsPageTemplateId, "Reports", WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0, 0, 260, 173,
     "MS Sans Serif", 8, CountOf(kReportsPageControls), kReportsPageControls.data(), nullptr},
    {kNewReportTemplateId, "New Report", kModal, 0, 0, 0, 275, 175, "MS Sans Serif", 8,
     CountOf(kNewReportControls), kNewReportControls.data(), kNewReportTemplate},
    {kModifyReportTemplateId, "Modify Report", kModal, 0, 0, 0, 275, 148, "MS Sans Serif", 8,
     CountOf(kModifyReportControls), kModifyReportControls.data(), kModifyReportTemplate},
};

inline constexpr int kIconSize = 32;
using Pixels = std::array<DWORD, kIconSize * kIconSize>;

inline constexpr DWORD kWhite = 0x00FFFFFFu;
inline constexpr DWORD kInk = 0x00202020u;

// A sheet of paper with a folded top-right corner and ruled lines, on a white ground.
constexpr Pixels Page(DWORD line) {
  Pixels pixels{};
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      // The last condition cuts the corner: row 2 reaches x = 18, row 5 reaches x = 21, and from
      // row 9 on the full width to x = 25 is inside.
      const bool inside = x >= 6 && x <= 25 && y >= 2 && y <= 29 && (x - 18) <= (y - 2);
      const bool edge = inside && (x == 6 || x == 25 || y == 2 || y == 29 || x - 18 == y - 2);
      // Gives five lines, at y = 12, 16, 20, 24 and 28.
      const bool ruled = inside && !edge && x >= 9 && x <= 22 && y >= 12 && y % 4 == 0;
      pixels[static_cast<size_t>(y * kIconSize + x)] = edge     ? kInk
                                                       : ruled  ? line
                                                       : inside ? 0x00F8F8F0u
                                                                : kWhite;
    }
  }
  return pixels;
}

// The page with a pencil laid across it, point to the lower left: the designer.
constexpr Pixels Designer() {
  Pixels pixels = Page(0x00A0A0A0u);
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      const int d = x + y - 33;  // distance across the pencil's axis x + y = 33
      // Keeps five pixels of each row the pencil crosses: in row 20 these are x = 11 to 15.
      if (d < -2 || d > 2 || x < 4 || x > 28) continue;
      const bool point = y >= 25;
      pixels[static_cast<size_t>(y * kIconSize + x)] = point ? (d == 0 ? kInk : 0x00E0C090u)
                                                       : (d == -2 || d == 2) ? 0x00806000u
                                                                             : 0x00F0C020u;
    }
  }
  return pixels;
}

constexpr Pixels kDesignerPixels = Designer();
constexpr Pixels kReportFilePixels = Page(0x004060C0u);

// Width times height must equal the 1024 entries of the pixel array, since the record holds only a
// bare pointer.
const QvBitmapResource kIcons[] = {
    {kDesignerIconId, kIconSize, kIconSize, kDesignerPixels.data()},
    {kReportFileIconId, kIconSize, kIconSize, kReportFilePixels.data()},
};

const QvResourceTable kResources = {nullptr, 0, kDialogs, sizeof kDialogs / sizeof kDialogs[0],
                                    nullptr, 0, kIcons,   sizeof kIcons / sizeof kIcons[0]};

}  // namespace

// The instance must be the one later given to DialogBoxParamA, and registration must come before
// the first dialog opens, or its template is not found.
bool RegisterReportDialogResources(HINSTANCE instance) {
  return QvRegisterResources(instance, &kResources) != FALSE;
}
