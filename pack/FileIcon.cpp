/*
 * Maps the two drop-control icon styles onto shell icon sizes; any other style value gets an empty
 * handle.
 */
#include "pack/FileIcon.h"

#include "shell/FileIcons.h"

HICON GetFileIconHandle(const std::string& Path, TtsFileIconStyle IconStyle)
{
    switch (IconStyle) {
    case LargeIcon:
        return GetFileIcon(Path, TFileIconSize::Large);
    case SmallIcon:
        return GetFileIcon(Path, TFileIconSize::Small);
    }
    return {};
}
