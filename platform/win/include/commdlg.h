// The common dialogs (the Open dialog), as programs written for Windows include them.
#pragma once

#include "win/commdlg.h"
#include "windows.h"
