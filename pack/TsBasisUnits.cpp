#include "TsBasisUnits.h"
