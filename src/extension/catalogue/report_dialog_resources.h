// The report dialogs' resources ("IDD_DEFINE_REPORTS", the "Reports" page 105,
// "IDD_NEW_REPORT", "IDD_MODIFY_REPORT", icons 122 and 123), registered for the extension's
// instance at load, and the control ids and help contexts the dialogs share.
#pragma once

#include <windows.h>

// Template ids; the three dialogs are also found by their names.
inline constexpr UINT kDefineReportsTemplateId = 124;
inline constexpr UINT kReportsPageTemplateId = 105;
inline constexpr UINT kNewReportTemplateId = 125;
inline constexpr UINT kModifyReportTemplateId = 126;
inline constexpr char kDefineReportsTemplate[] = "IDD_DEFINE_REPORTS";
inline constexpr char kNewReportTemplate[] = "IDD_NEW_REPORT";
inline constexpr char kModifyReportTemplate[] = "IDD_MODIFY_REPORT";

// Icons beside the designer and file buttons.
inline constexpr UINT kDesignerIconId = 122;
inline constexpr UINT kReportFileIconId = 123;

// Help contexts of the extension's help file.
inline constexpr DWORD kDefineReportsHelpContext = 0x1000;
inline constexpr DWORD kModifyReportHelpContext = 0x1001;
inline constexpr DWORD kNewReportHelpContext = 0x1002;

// Controls of the Define Reports dialog and the Reports page.
enum ReportsDialogControlId : int {
  kReportListId = 1001,
  kNewButtonId = 1009,
  kDeleteButtonId = 1010,
  kViewButtonId = 1011,
  kFolderReportsId = 1018,
  kPersonalReportsId = 1019,
  kCloseButtonId = 1020,
  kTitleTextId = 1031,
  kCommentsTextId = 1032,
  kModifyButtonId = 1034,
  kHelpButtonId = 1035,
};

// Controls of the New Report and Modify Report dialogs (and kHelpButtonId, IDOK, IDCANCEL).
enum ReportPropertiesControlId : int {
  kReportNameEditId = 1013,
  kReportFileButtonId = 1028,
  kTitleEditId = 1029,
  kCommentsEditId = 1030,
  kDesignerButtonId = 1033,
};

bool RegisterReportDialogResources(HINSTANCE instance);
