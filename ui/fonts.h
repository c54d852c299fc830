// The one font family of the launcher, "System". Where the platform has no
// font of that name it stands for the platform's default UI family.
#pragma once

#include <QFont>
#include <QString>

QString system_family();

// The family alone: the toolkit's default size.
QFont system_font();
QFont system_font(int point_size);
