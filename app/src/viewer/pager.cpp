/*
 * Keeps one fractional position, counted in pages, and derives everything on screen from it.
 * Drags, animations and jumps all go through _setPosition(), which lays out the pages around the
 * position and then reports a change of the nearest page. Mouse events, touch events and drags
 * passed on by a page share the same press, move and release steps. Releasing a drag starts an
 * animation to a whole page. A new press, jump or animation first stops the running one, whose end
 * callback still runs.
 */
#include "src/viewer/pager.h"

#include "src/platform/ui_thread.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <cmath>

namespace tovalin {
namespace {

constexpr int kFrameMs = 16;
constexpr int kSettleMs = 220;
constexpr double kFlingVelocity = 400;  // px/s that turns a short drag into a page turn

}  // namespace

Pager::Pager(Scheduler& scheduler, Delegate delegate, QWidget* parent)
    : QWidget(parent), _scheduler(scheduler), _delegate(std::move(delegate)) {
    setFocusPolicy(Qt::NoFocus);
    // Qt delivers touch events to event() only with this attribute set.
    setAttribute(Qt::WA_AcceptTouchEvents, true);
}

// The frame timer's callback holds this pointer. A move cut off here does not run its end
// callback.
Pager::~Pager() {
    if (_anim.timer) _scheduler.cancel(_anim.timer);
}

int Pager::_count() const { return _delegate.count ? std::max(0, _delegate.count()) : 0; }

int Pager::page() const { return int(std::lround(_position)); }

QWidget* Pager::pageFor(Key key) const {
    assertOwnerThread(this);
    auto it = _pages.find(key);
    return it == _pages.end() ? nullptr : it->second.data();
}

void Pager::refresh() {
    assertOwnerThread(this);
    const int n = _count();
    if (n == 0) {
        _stopAnimation();
        _position = 0;
        _lastReported = 0;
    } else if (_position > n - 1) {
        // With the position at 4, a list that shrinks to 3 pages leaves it at 2.
        _position = n - 1;
    }
    _layout();
}

void Pager::setScrollEnabled(bool enabled) {
    assertOwnerThread(this);
    if (_scrollEnabled == enabled) return;
    _scrollEnabled = enabled;
    if (!enabled && _drag.pressed) {
        // Locked mid-drag (a second finger, a zoom): settle where it is.
        const bool wasDragging = _drag.dragging;
        // Clearing the press makes the moves and the release still to come from the held pointer
        // do nothing.
        _drag = Drag{};
        if (wasDragging) animateToPage(page(), kSettleMs, QEasingCurve::OutCubic);
    }
}

void Pager::jumpToPage(int index) {
    assertOwnerThread(this);
    _stopAnimation();
    const int n = _count();
    if (n == 0) return;
    _setPosition(std::clamp(index, 0, n - 1));
}

void Pager::animateToPage(int index, int durationMs, const QEasingCurve& curve, std::function<void()> onEnd) {
    assertOwnerThread(this);
    _stopAnimation();
    const int n = _count();
    // This also keeps a zero duration out of the division in _tick(). On an empty list nothing
    // moves, but the callback still runs.
    if (n == 0 || durationMs <= 0) {
        jumpToPage(index);
        if (onEnd) onEnd();
        return;
    }
    _anim.active = true;
    _anim.from = _position;
    _anim.to = std::clamp(index, 0, n - 1);
    _anim.startMs = _scheduler.nowMs();
    _anim.durationMs = durationMs;
    _anim.curve = curve;
    _anim.onEnd = std::move(onEnd);
    _anim.timer = _scheduler.every(kFrameMs, [this] { _tick(); });
    // The first frame goes out now rather than a frame later, so the page
    // answers the key at once; the move still ends `durationMs` after it.
    _tick();
}

void Pager::_tick() {
    if (!_anim.active) return;
    // At least one frame counts as elapsed, so the call made directly from animateToPage() already
    // moves. With 220 ms and OutCubic, 16 ms gives t = 0.073 and about a fifth of the way.
    const double t = double(std::max<qint64>(_scheduler.nowMs() - _anim.startMs, kFrameMs)) / _anim.durationMs;
    if (t >= 1.0) {
        const double to = _anim.to;
        // The state is emptied before the position is set and the callback runs, because either
        // may start another animation, which a later reset would wipe out.
        std::function<void()> onEnd = std::move(_anim.onEnd);
        _scheduler.cancel(_anim.timer);
        _anim = Animation{};
        _setPosition(to);
        if (onEnd) onEnd();
        return;
    }
    _setPosition(_anim.from + (_anim.to - _anim.from) * _anim.curve.valueForProgress(std::max(0.0, t)));
}

void Pager::_stopAnimation() {
    if (!_anim.active) return;
    std::function<void()> onEnd = std::move(_anim.onEnd);
    _scheduler.cancel(_anim.timer);
    _anim = Animation{};
    if (onEnd) onEnd();
}

void Pager::_setPosition(double position) {
    _position = position;
    // Pages are laid out before the signal, so a listener finds the new current page built.
    _layout();
    const int now = page();
    if (now != _lastReported) {
        // Stored before emitting, so a listener that moves the pager again does not get the same
        // page reported twice.
        _lastReported = now;
        Q_EMIT pageChanged(now);
    }
}

void Pager::_layout() {
    const int n = _count();
    std::map<Key, QPointer<QWidget>> keep;
    if (n > 0 && _delegate.keyAt && _delegate.build) {
        // At rest on page 2 this covers pages 1 to 3; at 2.4, with two pages in view, it covers 1
        // to 4.
        const int first = std::max(0, int(std::floor(_position)) - 1);
        const int last = std::min(n - 1, int(std::ceil(_position)) + 1);
        const int w = width();
        for (int i = first; i <= last; ++i) {
            const Key key = _delegate.keyAt(i);
            QWidget* page = pageFor(key);
            if (!page) {
                page = _delegate.build(i);
                // A page that could not be built is left out and tried again at the next layout.
                if (!page) continue;
                page->setParent(this);
            }
            keep[key] = page;
            // At position 2.4 and a width of 1000, page 2 starts at -400 and page 3 at 600.
            page->setGeometry(int(std::lround((i - _position) * w)), 0, w, height());
            // setParent() leaves a new page hidden.
            if (page->isHidden()) page->show();
        }
    }
    for (auto& [key, page] : _pages) {
        if (!page || keep.contains(key)) continue;
        // Deferred: the page may be inside one of its own event handlers.
        page->hide();
        page->deleteLater();
    }
    _pages = std::move(keep);
}

// The position is in pages, not pixels, so a new width keeps the same page in place.
void Pager::resizeEvent(QResizeEvent*) { _layout(); }

// Returns false when the press is refused, which lets the mouse handler pass the event on. A press
// during an animation catches the pages where they are.
bool Pager::_press(QPointF pos, quint64 timestampMs) {
    if (!_scrollEnabled || _count() == 0) return false;
    _stopAnimation();
    _drag = Drag{};
    _drag.pressed = true;
    _drag.pressPos = pos;
    _drag.startPosition = _position;
    _drag.lastX = pos.x();
    _drag.lastMs = timestampMs;
    return true;
}

void Pager::_move(QPointF pos, quint64 timestampMs) {
    if (!_drag.pressed) return;
    const double x = pos.x();
    if (!_drag.dragging) {
        // Only horizontal travel counts, so a vertical movement or a shaky click never starts a
        // drag.
        if (std::abs(x - _drag.pressPos.x()) < QGuiApplication::styleHints()->startDragDistance()) return;
        _drag.dragging = true;
    }
    const qint64 dt = qint64(timestampMs) - qint64(_drag.lastMs);
    // Smooths the speed over events: a steady 1000 px/s reads 600 after the first sample and 840
    // after the second. Events with the same timestamp are skipped, as they would divide by zero.
    if (dt > 0) _drag.velocity = 0.6 * ((x - _drag.lastX) * 1000.0 / double(dt)) + 0.4 * _drag.velocity;
    _drag.lastX = x;
    _drag.lastMs = timestampMs;
    const int w = std::max(1, width());
    // Moving left raises the position: 250 px left on a width of 1000 goes from 2 to 2.25.
    const double next = _drag.startPosition - (x - _drag.pressPos.x()) / w;
    _setPosition(std::clamp(next, 0.0, double(std::max(0, _count() - 1))));
}

void Pager::_release() {
    if (_drag.pressed) _endDrag();
}

void Pager::passDrag(DragPhase phase, QPointF globalPos, quint64 timestampMs) {
    assertOwnerThread(this);
    // Global coordinates are needed because the page under the finger moves with the drag, so its
    // own would shift too.
    const QPointF pos = mapFromGlobal(globalPos);
    switch (phase) {
    case DragPhase::begin: _press(pos, timestampMs); break;
    case DragPhase::move: _move(pos, timestampMs); break;
    case DragPhase::end: _release(); break;
    }
}

void Pager::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_press(event->position(), event->timestamp())) event->ignore();
}

void Pager::mouseMoveEvent(QMouseEvent* event) {
    if (!_drag.pressed) {
        event->ignore();
        return;
    }
    _move(event->position(), event->timestamp());
}

void Pager::mouseReleaseEvent(QMouseEvent* event) {
    if (!_drag.pressed) {
        event->ignore();
        return;
    }
    _release();
}

bool Pager::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        // One finger pages; more fingers leave the drag to the viewer's lock.
        auto* te = static_cast<QTouchEvent*>(event);
        const QEventPoint& first = te->points().front();
        if (event->type() == QEvent::TouchBegin)
            _press(first.position(), te->timestamp());
        else if (event->type() == QEvent::TouchUpdate && te->points().size() == 1)
            _move(first.position(), te->timestamp());
        else if (event->type() != QEvent::TouchUpdate)
            _release();
        // An unaccepted TouchBegin would bring no updates or end for this sequence.
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

void Pager::_endDrag() {
    const bool dragging = _drag.dragging;
    const double velocity = _drag.velocity;
    _drag = Drag{};
    if (!dragging) {
        // A press that interrupted an animation leaves the pager between pages.
        if (_position != std::round(_position)) animateToPage(page(), kSettleMs, QEasingCurve::OutCubic);
        return;
    }
    // A slow release goes to the nearest page, a fling to the next one in its direction: at 2.1,
    // -300 px/s returns to 2 and -500 goes on to 3. The 1e-9 keeps rounding noise at a whole page
    // from turning one page too many.
    int target = page();
    if (velocity < -kFlingVelocity)
        target = int(std::ceil(_position - 1e-9));
    else if (velocity > kFlingVelocity)
        target = int(std::floor(_position + 1e-9));
    animateToPage(target, kSettleMs, QEasingCurve::OutCubic);
}

}  // namespace tovalin
