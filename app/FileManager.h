#pragma once
// Showing a file in the desktop's file manager.

#include <string>

class QDBusConnection;

// Shows Path selected in its folder, through the file manager's D-Bus interface
// (org.freedesktop.FileManager1) when one answers on the session bus, else by opening the folder
// with the desktop's handler; a box says so when neither works. Returns at once: the answer of
// the file manager is awaited in the event loop.
void ShowInFolder(const std::string& Path);
// The same through Bus (tests bring a private one).
void ShowInFolder(const std::string& Path, const QDBusConnection& Bus);
