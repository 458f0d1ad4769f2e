#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>
#include <optional>

namespace tovalin {

// An indeterminate circular progress indicator: an arc of stroke width 2
// with round caps, turning once a second while the widget is shown, centred
// in whatever area it gets. Each place sets its own arc, size and colour
// (by default the palette's highlight).
//
// Owner thread: UI.
class Spinner : public QWidget {
public:
    struct Look {
        int arcDegrees = 100;
        qreal diameter = 36;  // of the arc's centre line
        std::optional<QColor> color;
    };

    explicit Spinner(Look look, QWidget* parent = nullptr);
    Spinner(const Spinner&) = delete;
    Spinner& operator=(const Spinner&) = delete;

    int angle() const { return _angle; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Look _look;
    QTimer _timer;
    int _angle = 0;
};

}  // namespace tovalin
