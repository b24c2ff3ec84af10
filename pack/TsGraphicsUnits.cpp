#include "TsGraphicsUnits.h"
