#pragma once
// For the tests that render whole screens: the program's own look, and
// saving what was rendered for a person to look at.

#include "theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace tovalin::test {

// While alive, the application wears the program's style, palette and style
// sheet (as the host sets them up), so that shots look like the real thing.
class AppLook {
public:
    AppLook()
        : _style(QApplication::style()->name()), _sheet(qApp->styleSheet()), _palette(QApplication::palette()) {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
        QApplication::setPalette(paletteFor(appScheme()));
        qApp->setStyleSheet(styleSheetFor(appScheme()));
    }
    ~AppLook() {
        qApp->setStyleSheet(_sheet);
        QApplication::setPalette(_palette);
        QApplication::setStyle(QStyleFactory::create(_style));
    }
    AppLook(const AppLook&) = delete;
    AppLook& operator=(const AppLook&) = delete;

private:
    QString _style;
    QString _sheet;
    QPalette _palette;
};

// Renders `widget` after pending events; with TVL_SCREENSHOT_DIR set, also
// saves it there as name.png.
inline QImage screenshot(QWidget* widget, const QString& name) {
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage();
    const QString dir = qEnvironmentVariable("TVL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
    return image;
}

}  // namespace tovalin::test
