#pragma once
// Bridges between the layer's types and Qt's, for the layer itself, tests and Qt-aware code.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <string>
#include <vector>

class QMimeData;

#include "ui/Graphics.h"

inline QString ToQ(const std::string& S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }
inline std::string FromQ(const QString& S) { return S.toStdString(); }
// The colour as Qt shows it (system colours resolved, opaque).
QColor ToQColor(TColor Color);
TColor FromQColor(const QColor& Color);
// The local files a drag or the clipboard carries (a URI list, or file URLs).
std::vector<std::string> LocalFilePaths(const QMimeData* Mime);
// The device pixel ratio new off-screen pictures use: the screen's, or 1 without a screen.
double ScreenPixelRatio();
