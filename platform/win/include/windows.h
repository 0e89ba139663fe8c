// The subset of the Windows API that the system calls, implemented on POSIX by libqvwin.so.
// One header per API area; this one includes them all, as programs written for Windows expect.
#pragma once

#include "win/dialogs.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/resources.h"
#include "win/types.h"
#include "win/user.h"
