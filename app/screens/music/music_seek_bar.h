#pragma once

#include <QSlider>

namespace tovalin {

// The seek bar: a horizontal slider in milliseconds where a press anywhere
// on the groove jumps there and goes on as a drag of the handle.
// Owner thread: UI.
class MusicSeekBar : public QSlider {
    Q_OBJECT
public:
    explicit MusicSeekBar(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace tovalin
