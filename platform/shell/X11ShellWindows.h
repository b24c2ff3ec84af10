#pragma once
// Window inspection on X11 through xcb.
//
// The program installs it at start-up on the connection its toolkit already has (with Qt:
// QNativeInterface::QX11Application::connection()); under Wayland there is no such connection
// and the null instance stays, so the search finds nothing. Tests and headless tools can open
// a connection of their own instead.
//
// A window counts as the program's own when it was created on the installed connection (its
// id lies in that connection's resource-id range, which covers every window the toolkit makes,
// with no registration), or when its _NET_WM_PID is this process on this host (windows that a
// helper library made on a connection of its own).

#include <memory>

#include "shell/ShellWindows.h"

struct xcb_connection_t;

// An inspector on Connection, which stays the caller's. Screen is the connection's screen
// number whose root the search walks.
std::unique_ptr<TShellWindows> CreateX11ShellWindows(xcb_connection_t* Connection, int Screen = 0);

// An inspector on a connection of its own to Display ($DISPLAY when null); null when no
// connection can be made.
std::unique_ptr<TShellWindows> OpenX11ShellWindows(const char* Display = nullptr);

// Make CreateX11ShellWindows(Connection, Screen) the current instance; a null Connection
// leaves the current instance as it is.
void InstallX11ShellWindows(xcb_connection_t* Connection, int Screen = 0);

// Make OpenX11ShellWindows(Display) the current instance; false (and nothing changed) when no
// connection can be made.
bool InstallX11ShellWindowsFromDisplay(const char* Display = nullptr);
