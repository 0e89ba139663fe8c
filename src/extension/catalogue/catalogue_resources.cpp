/*
 * Builds the chooser dialog from static tables, each pointing to the one before: the controls, the
 * template that holds them, and the resource table that is handed over for the given module
 * instance.
 */
#include "extension/catalogue/catalogue_resources.h"

namespace {

inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

const QvDialogControl kMoreReportControls[] = {
    {"STATIC", 0xFFFF, "&Reports:", kChild | SS_LEFT, 0, 7, 7, 120, 8},
    {"LISTBOX", kMoreReportListId, "",
     kChild | LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, 7, 18, 130, 90},
    {"BUTTON", IDOK, "&OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 145, 18, 50, 14},
    {"BUTTON", IDCANCEL, "&Cancel", kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 145, 36, 50, 14},
};

// The control count is computed from the array, so adding a control above needs no change here.
const QvDialogTemplate kDialogs[] = {
    {kMoreReportDialogId, "Select a View Report",
     DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 202, 115, "MS Sans Serif", 8,
     static_cast<UINT>(sizeof kMoreReportControls / sizeof kMoreReportControls[0]),
     kMoreReportControls, "IDD_MORE_REPORT"},
};

// The 1 counts the entries of kDialogs and must grow with it.
const QvResourceTable kResources = {nullptr, 0, kDialogs, 1, nullptr, 0, nullptr, 0};

}  // namespace

bool RegisterCatalogueResources(HINSTANCE instance) {
  return QvRegisterResources(instance, &kResources) != FALSE;
}
