#pragma once
// Keys that work anywhere in a window.

#include <QKeySequence>
#include <functional>
#include <vector>

class QWidget;

struct TWindowKey {
    QKeySequence Keys;
    std::function<void()> Run;
};

// Makes each key run its action wherever the focus is inside Window: an edit field's own use of
// the key (copy and paste in the spinner) gives way to it.
void InstallWindowKeys(QWidget* Window, const std::vector<TWindowKey>& Keys);
// Makes the Menu key and Shift+F10 open the context menu of whatever has the focus inside
// Window, at the middle of that control.
void InstallMenuKeys(QWidget* Window);
