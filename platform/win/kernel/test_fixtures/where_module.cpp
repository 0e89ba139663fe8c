// A test module that only says where it was found: built several times into the directories
// LoadLibraryA searches, each copy with its own QV_WHERE.
#include "win/types.h"

extern "C" QV_EXPORT const char* Where() { return QV_WHERE; }
