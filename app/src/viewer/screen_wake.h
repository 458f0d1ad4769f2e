#pragma once

#include <QObject>
#include <optional>

namespace tovalin {

// Keeps the screen from blanking while held. On Linux the freedesktop
// ScreenSaver Inhibit call on the session bus, released with UnInhibit;
// without a session bus (or a screen saver service) it does nothing. On
// Windows a power request that keeps the display on. Several holders may
// exist; each has its own inhibition. One file per system
// (screen_wake_linux.cpp, screen_wake_windows.cpp). Owner thread: UI.
class ScreenWake final : public QObject {
    Q_OBJECT
public:
    explicit ScreenWake(QObject* parent = nullptr);
    ~ScreenWake() override;

    void setAwake(bool awake);
    bool awake() const { return _awake; }
    // The service's cookie while it holds an inhibition (Linux).
    std::optional<uint> cookie() const { return _cookie; }

private:
    bool _awake = false;
    std::optional<uint> _cookie;
    void* _request = nullptr;  // Windows: the power request's handle while held
};

}  // namespace tovalin
