// Windows API: resources area (being written).
#pragma once

#include "win/types.h"
