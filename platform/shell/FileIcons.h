#pragma once
// Icon handles and the icons the desktop shows for files (from Qt's file icon provider).
// A handle is shared: the image goes away when the last holder lets it go.

#include <memory>
#include <string>

class QImage;
class QIcon;

struct TIconImage;
using HICON = std::shared_ptr<TIconImage>;

enum class TFileIconSize { Large, Small };  // 32 and 16 device-independent pixels

// The icon the desktop shows for Path, at the given size, or an empty handle when there is none.
HICON GetFileIcon(const std::string& Path, TFileIconSize Size);

// An icon handle from a picture; its logical size is the image's size divided by its device
// pixel ratio. An empty handle for a null image.
HICON CreateIconFromImage(const QImage& Image);
HICON CreateIconFromQIcon(const QIcon& Icon, int LogicalSize, double DevicePixelRatio);
// The picture behind a handle (a null image for an empty handle).
const QImage& IconImage(const HICON& Icon);
// Logical size; 0 for an empty handle.
int IconWidth(const HICON& Icon);
int IconHeight(const HICON& Icon);
