#include "src/ui/window_buffer.h"

#include "src/platform/present_pages.h"

#include <QBackingStore>
#include <QEvent>
#include <QImage>
#include <QWidget>
#include <thread>

namespace tovalin {
namespace {

class WindowBufferKeeper : public QObject {
public:
    explicit WindowBufferKeeper(QWidget& window) : QObject(&window), _window(window) {}
    // A child goes before its window's buffer does.
    ~WindowBufferKeeper() override { _wait(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &_window) return false;
        switch (event->type()) {
        // Show comes after the window and its buffer exist and before the
        // window server is told to map it; a resize of a shown window before
        // its next paint, which would otherwise make the new buffer.
        case QEvent::Show:
            _wait();
            _ready();
            break;
        case QEvent::Resize:
            _wait();
            if (_window.isVisible()) _ready();
            break;
        case QEvent::Hide:
        case QEvent::ScreenChangeInternal:
            _wait();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void _ready() {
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
        _helper = std::thread([pixels, bytes] { makePagesPresent(pixels, bytes); });
    }

    void _wait() {
        if (_helper.joinable()) _helper.join();
    }

    QWidget& _window;
    std::thread _helper;
};

}  // namespace

void keepWindowBufferReady(QWidget& window) { window.installEventFilter(new WindowBufferKeeper(window)); }

}  // namespace tovalin
