#pragma once
// The icon the desktop shows for a file.

#include <cstdint>
#include <string>

#include "ui/Graphics.h"  // HICON

// Which size of shell icon the drop control fetches.
enum TtsFileIconStyle : uint8_t { LargeIcon, SmallIcon };

// The desktop's icon for the file Path (32 pixels for LargeIcon, 16 for SmallIcon), or an empty
// handle when there is none.
HICON GetFileIconHandle(const std::string& Path, TtsFileIconStyle IconStyle);
