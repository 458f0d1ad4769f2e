#pragma once

#include <QWidget>
#include <chrono>
#include <optional>

class QLabel;
class QSlider;

namespace tovalin {

class PlaybackHandle;

// What the seek bar shows for a duration, the latest position and the value
// under the user's finger (if dragging). Owner thread: UI.
struct SeekBarModel {
    qint64 max = 1;
    qint64 shown = 0;
    bool enabled = false;
    QString left;
    QString right;

    static SeekBarModel of(std::chrono::microseconds duration, std::chrono::microseconds position,
                           std::optional<double> dragValueMs);
};

// Where a drag released at `valueMs` seeks to (nearest millisecond, halves
// away from zero).
std::chrono::milliseconds seekTargetFor(double valueMs);

// The video's position label, slider (key "seekBar") and duration label.
// Position updates do not move the thumb while the user drags it; the seek
// happens when the drag ends.
class SeekBar final : public QWidget {
    Q_OBJECT
public:
    explicit SeekBar(PlaybackHandle& handle, QWidget* parent = nullptr);

    QSlider* slider() const { return _slider; }
    QLabel* positionLabel() const { return _left; }
    QLabel* durationLabel() const { return _right; }
    std::optional<double> dragValue() const { return _dragValue; }

    // The drag as the slider reports it; public so that tests can drive a
    // drag to a value between the slider's steps.
    void dragTo(double valueMs);
    void endDrag();

private:
    void _rebuild();

    PlaybackHandle& _handle;
    std::chrono::microseconds _position{0};
    std::optional<double> _dragValue;
    QLabel* _left = nullptr;
    QSlider* _slider = nullptr;
    QLabel* _right = nullptr;
    bool _updating = false;
};

}  // namespace tovalin
