// The common dialogs (the Open dialog), as programs written for Windows include them.
#pragma once

#include "windows.h"
#include "win/commdlg.h"
