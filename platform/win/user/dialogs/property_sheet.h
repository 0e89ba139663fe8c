// What a backend reads of a property sheet besides its controls: the titles of its pages, for
// the tab strip above the page shown.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win/user.h"

namespace qv::user {

struct SheetTabs {
  std::vector<std::string> titles;  // every page's, in order
  int active = -1;                  // the page shown
};

// The tabs of a sheet shown by PropertySheetA; std::nullopt for a dialog that is no sheet.  Called
// on the sheet's thread.
std::optional<SheetTabs> SheetTabsOf(HWND dialog);

}  // namespace qv::user
