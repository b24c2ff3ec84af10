#pragma once
// The pack's classes in one include: the converter and the wave player.

#include "engine/Hexquill.h"
#include "pack/TsBasisUnits.h"
#include "pack/WavePlayer.h"
