// Windows API: user area (being written).
#pragma once

#include "win/types.h"
