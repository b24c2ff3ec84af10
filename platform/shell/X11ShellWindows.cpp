#include "X11ShellWindows.h"
