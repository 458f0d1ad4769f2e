#pragma once

#include <QObject>
#include <optional>

namespace tovalin {

// Keeps the screen from blanking while held: the freedesktop ScreenSaver
// Inhibit call on the session bus, released with UnInhibit. Without a
// session bus (or a screen saver service) it does nothing. Several holders
// may exist; each has its own inhibition. UI thread only.
class ScreenWake final : public QObject {
    Q_OBJECT
public:
    explicit ScreenWake(QObject* parent = nullptr);
    ~ScreenWake() override;

    void setAwake(bool awake);
    bool awake() const { return _awake; }
    // The service's cookie while it holds an inhibition.
    std::optional<uint> cookie() const { return _cookie; }

private:
    bool _awake = false;
    std::optional<uint> _cookie;
};

}  // namespace tovalin
