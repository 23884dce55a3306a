#pragma once

#include <QIcon>

// The application icon, from the PNG sizes in the program's resources.
QIcon applicationIcon();
