// The viewer's "Folder Reports" and "Personal Reports" submenus: each lists the reports of one
// folder in case-insensitive order, up to the ids its range holds.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

struct ReportIdRange;

// Replaces the items of `submenu` with `names` (in the order read): up to one report per id of
// the range but the last, each inserted before the first item whose label compares greater or
// equal without regard to case; a further report ends the list with "More Reports..." on the
// range's last id; no report at all gives one greyed "None".  `ids.next` becomes the next unused
// id.
void FillReportSubmenu(HMENU submenu, ReportIdRange& ids, const std::vector<std::string>& names);

// Refills both submenus of the viewer that installed its commands last from its current
// selection; nothing when no viewer has installed commands.
void RefillReportSubmenus();
