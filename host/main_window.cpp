#include "main_window.h"

#include "app_main.h"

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
    // Shown once the first photo is decoding rather than at once: the first
    // paint of a new window is costly, and the library's first items would
    // otherwise wait behind a frame that only says "Scanning…". The two then
    // overlap, the decode on its worker and the paint here.
    QTimer::singleShot(kFirstContentWaitMs, this, &MainWindow::_showOnce);
    whenFirstContent(*this, [this] { QTimer::singleShot(0, this, &MainWindow::_showOnce); });
}

void MainWindow::_showOnce() {
    if (_showing) return;
    _showing = true;
    show();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    applyTitleBarTheme(*this);
}

}  // namespace tovalin
