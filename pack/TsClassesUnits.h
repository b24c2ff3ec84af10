#pragma once
// Classes of the component pack: the converter and the wave player.

#include "TsBasisUnits.h"

// ==== Converter ====

// ==== Wave playback ====
