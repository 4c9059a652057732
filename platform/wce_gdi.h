// Windows CE calls of this area, declared for this program (see wce.h).
#pragma once

#include "wce_types.h"
