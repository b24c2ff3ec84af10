#pragma once
// The Linux header the engine takes PATH_MAX and NAME_MAX from; emscripten has them in limits.h.
#include <limits.h>
