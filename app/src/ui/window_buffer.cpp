#include "src/ui/window_buffer.h"

#include <QBackingStore>
#include <QEvent>
#include <QImage>
#include <QWidget>

namespace tovalin {
namespace {

class WindowBufferKeeper : public QObject {
public:
    explicit WindowBufferKeeper(QWidget& window) : QObject(&window), _window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Show comes after the window and its buffer exist and before the
        // window server is told to map it; a resize of a shown window before
        // its next paint.
        const bool due = event->type() == QEvent::Show || (event->type() == QEvent::Resize && _window.isVisible());
        if (watched == &_window && due) _ready();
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
        auto* image = static_cast<QImage*>(device);
        // Through constBits: bits() would detach, and back a copy.
        if (!image->isNull()) (void)backPages(const_cast<uchar*>(image->constBits()), size_t(image->sizeInBytes()));
    }

    QWidget& _window;
};

}  // namespace

void keepWindowBufferReady(QWidget& window) { window.installEventFilter(new WindowBufferKeeper(window)); }

}  // namespace tovalin
