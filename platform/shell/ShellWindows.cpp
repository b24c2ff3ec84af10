#include "ShellWindows.h"
