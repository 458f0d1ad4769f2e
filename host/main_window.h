#pragma once

#include <QMainWindow>

namespace tovalin {

// The top-level window: created hidden at its logical geometry and shown once
// its first frame is ready, so the user never sees an unpainted window.
// Owner thread: UI.
class MainWindow : public QMainWindow {
public:
    // How long the window waits for its first screen to have something to
    // show before it appears anyway (a slow folder shows "Scanning…").
    static constexpr int kFirstContentWaitMs = 250;

    MainWindow();
    // Shows the window once its first screen has its content on the way (the
    // first photo decoding, a card, the picker), at most kFirstContentWaitMs
    // after the event loop starts.
    void showWhenReady();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _showOnce();
    bool _showing = false;
};

// Marks the window as wanting a dark title bar where the desktop honours such
// a hint; does nothing elsewhere.
void applyTitleBarTheme(QWidget& window);

}  // namespace tovalin
