#include "DropFiles.h"
