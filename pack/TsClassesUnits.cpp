#include "TsClassesUnits.h"
