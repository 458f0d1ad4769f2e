#pragma once

#include <QMainWindow>

namespace tovalin {

// The top-level window: created hidden at its logical geometry and shown once
// its first frame is ready, so the user never sees an unpainted window.
class MainWindow : public QMainWindow {
public:
    MainWindow();
    void showWhenReady();

protected:
    void showEvent(QShowEvent* event) override;
};

// Marks the window as wanting a dark title bar where the desktop honours such
// a hint; does nothing elsewhere.
void applyTitleBarTheme(QWidget& window);

}  // namespace tovalin
