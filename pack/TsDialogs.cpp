#include "TsDialogs.h"
