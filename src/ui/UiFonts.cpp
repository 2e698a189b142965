/*
 * Chooses the first installed family from a fixed preference list, or falls back to the system's
 * general font. The window font is sized in points and the grid font in pixels.
 */
#include "ui/UiFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace korvel::ui {

QString TahomaFamily()
{
    // Tahoma first, then faces of similar width and x-height that carry Cyrillic.
    static const QStringList preferred{"Tahoma", "Verdana", "DejaVu Sans", "Liberation Sans", "Noto Sans"};
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : preferred)
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QFont WindowFont()
{
    QFont font(TahomaFamily());
    font.setPointSize(8);
    return font;
}

QFont GridFont()
{
    QFont font(TahomaFamily());
    font.setPixelSize(13);
    return font;
}

}  // namespace korvel::ui
