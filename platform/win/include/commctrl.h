// The common controls (image lists, tree view), as programs written for Windows include them.
#pragma once

#include "win/commctrl.h"
#include "windows.h"
