#pragma once

#include <QIcon>

// The program's icon, at each size it is drawn for: the pictures the desktop
// gets, so that both show the same.
QIcon ProgramIcon();
