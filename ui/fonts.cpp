/*
 * Resolves the launcher's font family once and builds fonts from the application's default font
 * with only the family replaced, either at the toolkit's size or at a given point size.
 */
#include "ui/fonts.h"

#include <QApplication>
#include <QFontDatabase>

namespace ui {

QString system_family() {
    // The function-local static runs this lambda at the first call only, so later calls return the
    // stored family.
    static const QString family = [] {
        const QString wanted = QStringLiteral("System");
        if (QFontDatabase::hasFamily(wanted)) {
            return wanted;
        }
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

QFont system_font() {
    QFont font = QApplication::font();
    font.setFamilies({system_family()});
    return font;
}

QFont system_font(int point_size) {
    QFont font = system_font();
    font.setPointSize(point_size);
    return font;
}

}  // namespace ui
