/*
 * Turns a left press beside the slider's handle into a jump to that place, then lets QSlider go on
 * as if the handle itself had been pressed.
 */
#include "screens/music/music_seek_bar.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

namespace tovalin {

MusicSeekBar::MusicSeekBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("nowSeek"));
    setTracking(true);
}

void MusicSeekBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled()) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        if (!handle.contains(event->position().toPoint())) {
            const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
            // The handle's left edge travels the groove's width less its own: a groove of 216 at 0
            // and a handle of 16 give 200. A press at 108 makes x 100, the middle of the range.
            const int span = std::max(1, groove.width() - handle.width());
            const int x = int(event->position().x()) - groove.left() - handle.width() / 2;
            // Moves the handle under the pointer; the press below then grabs it.
            setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), x, span, option.upsideDown));
        }
    }
    QSlider::mousePressEvent(event);
}

}  // namespace tovalin
