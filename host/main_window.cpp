#include "main_window.h"

#include <QTimer>

namespace tovalin {

MainWindow::MainWindow() {
    setWindowTitle(QStringLiteral("Tovalin Player"));
    // Logical pixels: Qt scales them by the screen's factor.
    setGeometry(10, 10, 1280, 720);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(true);
}

void MainWindow::showWhenReady() {
    // Lay out and polish everything first, so that the first frame the window
    // server gets is the finished, dark one.
    ensurePolished();
    if (QWidget* central = centralWidget()) central->ensurePolished();
    QTimer::singleShot(0, this, [this] { show(); });
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    applyTitleBarTheme(*this);
}

}  // namespace tovalin
