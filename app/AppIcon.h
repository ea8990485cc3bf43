#pragma once
// The program's icon: a scanner's fan of laser returns on a wall under water,
// drawn at the sizes window managers ask for (no image files to install).

#include <QIcon>

QIcon ApplicationIcon();
