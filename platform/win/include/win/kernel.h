// Windows API: kernel area (being written).
#pragma once

#include "win/types.h"
