#pragma once

#include "src/platform/scheduler.h"
#include "src/viewer/drag_phase.h"

#include <QEasingCurve>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>

namespace tovalin {

// A horizontal pager of full-size pages. Pages are built lazily (the shown
// ones and one on each side) and kept by key, so that when the list changes
// a page whose key is still present moves to its new index instead of being
// built again. Drags page with the mouse or one finger while scrolling is
// enabled; programmatic moves always work. Animations run on the injected
// scheduler. UI thread only.
class Pager : public QWidget {
    Q_OBJECT
public:
    using Key = qint64;
    struct Delegate {
        std::function<int()> count;
        std::function<Key(int index)> keyAt;
        std::function<QWidget*(int index)> build;  // the pager takes ownership
    };

    Pager(Scheduler& scheduler, Delegate delegate, QWidget* parent = nullptr);
    ~Pager() override;

    // The list behind the pages changed: reuse pages by key, build missing
    // ones, drop the rest. The position stays (clamped to the new count).
    void refresh();

    void setScrollEnabled(bool enabled);
    bool scrollEnabled() const { return _scrollEnabled; }

    double position() const { return _position; }
    int page() const;  // the page nearest to the position
    bool animating() const { return _anim.active; }

    void jumpToPage(int index);
    // `onEnd` runs once the move finishes or is interrupted by another move,
    // a jump or a drag.
    void animateToPage(int index, int durationMs, const QEasingCurve& curve, std::function<void()> onEnd = {});

    // A drag that arrives from a page which takes its own touch sequences
    // (a photo hands its one-finger drags on while it is not zoomed).
    void passDrag(DragPhase phase, QPointF globalPos, quint64 timestampMs);

    // The pages built now, by key.
    const std::map<Key, QPointer<QWidget>>& pages() const { return _pages; }
    QWidget* pageFor(Key key) const;

Q_SIGNALS:
    // The nearest page changed, whoever moved the pager.
    void pageChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool _press(QPointF pos, quint64 timestampMs);
    void _move(QPointF pos, quint64 timestampMs);
    void _release();
    void _setPosition(double position);
    void _layout();
    void _stopAnimation();
    void _tick();
    void _endDrag();
    int _count() const;

    Scheduler& _scheduler;
    Delegate _delegate;
    std::map<Key, QPointer<QWidget>> _pages;
    double _position = 0;
    int _lastReported = 0;
    bool _scrollEnabled = true;

    struct Animation {
        bool active = false;
        double from = 0, to = 0;
        qint64 startMs = 0;
        int durationMs = 0;
        QEasingCurve curve;
        Scheduler::TimerId timer = 0;
        std::function<void()> onEnd;
    } _anim;

    struct Drag {
        bool pressed = false;
        bool dragging = false;
        QPointF pressPos;
        double startPosition = 0;
        double lastX = 0;
        quint64 lastMs = 0;
        double velocity = 0;  // pixels per second, positive to the right
    } _drag;
};

}  // namespace tovalin
