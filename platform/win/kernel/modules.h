// Private to the layer: how module names map to library files, for the resource area.
#pragma once

#include <string>

#include "win/types.h"

namespace qv::win {

// The library file name LoadLibraryA looks for: "QVEXT32.DLL" gives "libqvext32.so"; a path's last
// component; "" for null or "" (the program).
std::string ModuleFileNameFor(const char* name);
// The library file name of a module handle ("" for the program's handle or an unknown handle).
std::string ModuleFileNameOf(HINSTANCE module);

}  // namespace qv::win
