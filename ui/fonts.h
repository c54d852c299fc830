// The one font family of the launcher, "System". Where the platform has no
// font of that name it stands for the platform's default UI family. The
// family is resolved once, at the first call, since asking the font
// database is costly.
#pragma once

#include <QFont>
#include <QString>

namespace ui {

QString system_family();

// The family alone: the toolkit's default size.
QFont system_font();
QFont system_font(int point_size);

}  // namespace ui
