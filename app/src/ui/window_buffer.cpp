#include "src/ui/window_buffer.h"

#include "src/platform/present_pages.h"

#include <QBackingStore>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <thread>
#include <utility>

namespace tovalin {
namespace {

class WindowBufferKeeper : public QObject {
public:
    WindowBufferKeeper(QWidget& window, PresentPages present)
        : QObject(&window), _window(window), _present(std::move(present)) {}
    // A child goes before its window's buffer does.
    ~WindowBufferKeeper() override { _wait(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == &_window) {
            switch (type) {
            case QEvent::Show:
                // The window system's side of the window exists from here on.
                if (QWindow* w = _window.windowHandle(); w && w != _watchedWindow) {
                    w->installEventFilter(this);
                    _watchedWindow = w;
                }
                [[fallthrough]];
            case QEvent::Resize:
            case QEvent::Hide:
            case QEvent::ScreenChangeInternal:
                // Each may replace the buffer at the next paint.
                _wait();
                _stale = true;
                break;
            default:
                break;
            }
        } else if (watched != _watchedWindow) {
            return false;
        }
        // What makes the next paint, before it: an expose (the first, once
        // the window server has mapped the window and is free to answer at
        // once) or an update, which comes to the window or to the widget
        // depending on the platform. The size is checked as well as the
        // events above: a window system may report a new size only with the
        // expose that paints it.
        const bool paintComes =
            (type == QEvent::Expose && _watchedWindow && _watchedWindow->isExposed()) || type == QEvent::UpdateRequest;
        if (paintComes && _window.isVisible() && (_stale || _sizeChanged())) _ready();
        return false;
    }

private:
    bool _sizeChanged() const {
        const QBackingStore* store = _window.backingStore();
        return store && store->size() != _window.size();
    }

    void _ready() {
        // The buffer may be replaced below.
        _wait();
        _stale = false;
        QBackingStore* store = _window.backingStore();
        if (!store) return;
        // The size the paint would give it, so that the paint keeps this buffer.
        if (store->size() != _window.size()) store->resize(_window.size());
        QPaintDevice* device = store->paintDevice();
        if (!device || device->devType() != QInternal::Image) return;
        const auto* image = static_cast<const QImage*>(device);
        if (image->isNull()) return;
        // Through constBits: bits() would detach, and make a copy.
        void* pixels = const_cast<uchar*>(image->constBits());
        const std::size_t bytes = std::size_t(image->sizeInBytes());
        _helper = std::thread([present = _present, pixels, bytes] { present(pixels, bytes); });
    }

    void _wait() {
        if (_helper.joinable()) _helper.join();
    }

    QWidget& _window;
    PresentPages _present;
    // The widget's window-system window, which may be made again.
    QPointer<QWindow> _watchedWindow;
    bool _stale = true;
    std::thread _helper;
};

}  // namespace

void keepWindowBufferReady(QWidget& window, PresentPages present) {
    window.installEventFilter(new WindowBufferKeeper(window, present ? std::move(present) : makePagesPresent));
}

}  // namespace tovalin
