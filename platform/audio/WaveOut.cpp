#include "WaveOut.h"
