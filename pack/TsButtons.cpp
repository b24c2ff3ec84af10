#include "TsButtons.h"
