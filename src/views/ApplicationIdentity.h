#pragma once

#include <QString>

// How the desktop recognises the application: the name of its desktop entry, which is also the
// name of its installed icon and its Wayland app id, and the icon of its windows.
namespace applicationIdentity {

// The reverse-DNS id of the desktop entry, without ".desktop".
QString desktopId();

// Gives the running application its desktop entry, its window icon and its icon themes. Call
// once, right after the QApplication is made.
void apply();

} // namespace applicationIdentity
