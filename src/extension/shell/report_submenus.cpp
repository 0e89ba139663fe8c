/*
 * Rebuilds a popup menu as a sorted list of report names. FillReportSubmenu empties the menu and
 * hands out command ids in reading order while SortedPosition chooses the place by label, so an
 * item's id tells which report was read and not where it stands. RefillReportSubmenus reaches the
 * viewer's commands through the shared extension state.
 */
#include "extension/shell/report_submenus.h"

#include "extension/shell/extension_state.h"
#include "extension/shell/report_commands.h"

namespace {

constexpr char kMoreReports[] = "More Reports...";
constexpr char kNoReports[] = "None";

// The position before which `name` goes: the first item whose label is not less than it.
UINT SortedPosition(HMENU submenu, const std::string& name) {
  int count = GetMenuItemCount(submenu);
  for (int position = 0; position < count; ++position) {
    char label[256] = {};
    GetMenuStringA(submenu, static_cast<UINT>(position), label, sizeof label, MF_BYPOSITION);
    if (lstrcmpiA(label, name.c_str()) >= 0) return static_cast<UINT>(position);
  }
  return static_cast<UINT>(count);
}

}  // namespace

void FillReportSubmenu(HMENU submenu, ReportIdRange& ids, const std::vector<std::string>& names) {
  // Going from the last item down keeps the remaining positions valid after each deletion.
  for (int position = GetMenuItemCount(submenu) - 1; position >= 0; --position)
    DeleteMenu(submenu, static_cast<UINT>(position), MF_BYPOSITION);
  ids.next = ids.first;
  for (const std::string& name : names) {
    // With ids 1004 to 1023, nineteen reports take 1004 to 1022; a twentieth puts "More
    // Reports..." on 1023 and ends the loop.
    if (ids.next >= ids.last) {
      AppendMenuA(submenu, MF_STRING, ids.last, kMoreReports);
      break;
    }
    InsertMenuA(submenu, SortedPosition(submenu, name), MF_BYPOSITION | MF_STRING, ids.next,
                name.c_str());
    ++ids.next;
  }
  if (GetMenuItemCount(submenu) == 0) {
    AppendMenuA(submenu, MF_STRING | MF_GRAYED, ids.next, kNoReports);
    ++ids.next;
  }
}

void RefillReportSubmenus() {
  if (ReportCommands* commands = ExtensionState().activeCommands) commands->RefillSubmenus();
}
