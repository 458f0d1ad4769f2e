/*
 * Shows a playback position on a slider between two time labels and turns user input into seeks.
 * Both position signals and drags end in _rebuild(), which derives a SeekBarModel and writes it to
 * the widgets. While _dragValue is set it takes the place of the position, and endDrag() turns it
 * into one seek.
 */
#include "src/viewer/seek_bar.h"

#include "src/ui/clock_text.h"
#include "src/viewer/playback_handle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <algorithm>
#include <cmath>

namespace tovalin {

std::chrono::milliseconds seekTargetFor(double valueMs) {
    return std::chrono::milliseconds(std::llround(valueMs));
}

SeekBarModel SeekBarModel::of(std::chrono::microseconds duration, std::chrono::microseconds position,
                              std::optional<double> dragValueMs) {
    SeekBarModel m;
    const qint64 d = duration.count() / 1000;
    const double value = dragValueMs ? *dragValueMs : static_cast<double>(position.count() / 1000);
    // An unknown or zero duration still gives a range of 0 to 1, with the slider disabled. For a
    // duration of 90,500 ms, a drag to 95,000 is clamped to 90,500.
    m.max = d > 0 ? d : 1;
    const double shown = std::clamp(value, 0.0, static_cast<double>(m.max));
    m.shown = std::llround(shown);
    m.enabled = d > 0;
    m.left = clockText(std::chrono::milliseconds(m.shown));
    m.right = clockText(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    return m;
}

SeekBar::SeekBar(PlaybackHandle& handle, QWidget* parent) : QWidget(parent), _handle(handle) {
    setObjectName(QStringLiteral("seekBarRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const QString labelStyle = QStringLiteral("color: rgba(255,255,255,179); font-size: 13px;");
    _left = new QLabel(this);
    _left->setObjectName(QStringLiteral("seekPosition"));
    _left->setStyleSheet(labelStyle);
    _right = new QLabel(this);
    _right->setObjectName(QStringLiteral("seekDuration"));
    _right->setStyleSheet(labelStyle);
    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setObjectName(QStringLiteral("seekBar"));
    _slider->setFocusPolicy(Qt::NoFocus);
    row->addWidget(_left);
    row->addWidget(_slider, 1);
    row->addWidget(_right);

    connect(_slider, &QSlider::sliderPressed, this, [this] { dragTo(_slider->value()); });
    connect(_slider, &QSlider::sliderMoved, this, [this](int value) { dragTo(value); });
    connect(_slider, &QSlider::sliderReleased, this, &SeekBar::endDrag);
    // A click on the groove or a key moves the value without a drag.
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        // _rebuild() also changes the value, and without the _updating test each position update
        // would cause a seek. While the thumb is held, endDrag() does the seeking.
        if (_updating || _slider->isSliderDown()) return;
        _handle.seek(seekTargetFor(value));
    });
    connect(&_handle, &PlaybackHandle::positionChanged, this, [this](std::chrono::microseconds position) {
        // Kept up to date during a drag too, so the bar has the latest position to return to.
        _position = position;
        _rebuild();
    });
    _position = _handle.position();
    _rebuild();
}

void SeekBar::dragTo(double valueMs) {
    _dragValue = valueMs;
    _rebuild();
}

void SeekBar::endDrag() {
    if (!_dragValue) return;
    // The drag value is cleared after the seek, so a position signal sent during the call does not
    // make the bar jump back.
    _handle.seek(seekTargetFor(*_dragValue));
    _dragValue.reset();
    _rebuild();
}

void SeekBar::_rebuild() {
    const SeekBarModel m = SeekBarModel::of(_handle.duration(), _position, _dragValue);
    // Set before setRange(), because a smaller range can itself clamp the value and emit
    // valueChanged.
    _updating = true;
    // The slider works in int milliseconds, which reach to about 24.8 days; longer values are
    // capped.
    _slider->setRange(0, static_cast<int>(std::min<qint64>(m.max, INT32_MAX)));
    if (!_slider->isSliderDown()) _slider->setValue(static_cast<int>(std::min<qint64>(m.shown, INT32_MAX)));
    _slider->setEnabled(m.enabled);
    _updating = false;
    _left->setText(m.left);
    _right->setText(m.right);
}

}  // namespace tovalin
