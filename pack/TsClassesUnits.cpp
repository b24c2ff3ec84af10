#include "TsClassesUnits.h"

// ==== Converter ====

// ==== Wave playback ====
