// Windows API: registry area (being written).
#pragma once

#include "win/types.h"
