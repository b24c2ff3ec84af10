#include "TsStdCtrls.h"
