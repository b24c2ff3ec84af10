#include "TsExtCtrls.h"
