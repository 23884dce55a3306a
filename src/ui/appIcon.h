#pragma once

#include <QIcon>

// The application icon, from the PNG sizes in the program's resources.
QIcon applicationIcon();

// Gives the running application its icon, the name of its desktop entry (which lets Wayland desktops match the
// window to it) and its style. Needs the application object.
void setApplicationIdentity();
