#include "TsBasisUnits.h"

// ==== Hexadecimal and binary-digit codecs, string splitting, size probe, output names ====

// ==== Shell folder under the pointer ====
