#include "AlsaWaveOut.h"

void UseAlsaWaveOut(const char*) {}
