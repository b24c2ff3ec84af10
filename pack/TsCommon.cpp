#include "TsCommon.h"
