#pragma once

#include "src/viewer/decode/decode_result.h"
#include "src/viewer/decode/screen_picture.h"

#include <QFuture>
#include <QWidget>
#include <functional>
#include <variant>

class QVBoxLayout;

namespace tovalin {

class ZoomableImage;

// A page's picture that arrives from the decode pipeline: a centred spinner
// while the decode runs, then the picture in the page's frame, or the page's
// decode-error card when the decode fails or Qt cannot read its bytes (the
// error itself is not shown). When the decode reports a quick look first,
// the frame shows it at once (the state stays pending) until the picture
// replaces it; a quick look never replaces the picture.
//
// The loader is called once, in the constructor; the pending decode lives as
// long as the widget and is not cancelled when it goes (it finishes into the
// decode cache). The bytes are read into an image off the UI thread, turned
// clockwise by the decode's quarter turns, so that the turned box is what the
// frame lays out and fits.
//
// A media page makes one per item, for example:
//   auto* frame = new ZoomableImage(controller);
//   const DecodeRequest r = *decodeRequestFor(item, decoder, maxDim);
//   auto* image = new AsyncImage([r] { return decodeCache().get(r.key, r.start); },
//                                [item] { return decodeErrorCard(item); }, frame, page);
//   image->setObjectName("a" + QString::number(item.id));
// UI thread only.
class AsyncImage : public QWidget {
    Q_OBJECT
public:
    using Loader = std::function<QFuture<Decoded>()>;
    using CardBuilder = std::function<QWidget*()>;
    enum class State { pending, shown, failed };

    // Takes `frame` as its child; it stays hidden until the picture is set.
    AsyncImage(const Loader& loader, CardBuilder errorCard, ZoomableImage* frame, QWidget* parent = nullptr);
    ~AsyncImage() override;

    State state() const { return _state; }
    ZoomableImage* frame() const { return _frame; }
    QWidget* card() const { return _card; }
    QWidget* spinner() const { return _spinner; }
    // The frame shows the decode's quick look, not its picture yet.
    bool showsQuickLook() const { return _quickShown; }

Q_SIGNALS:
    // The picture is shown, or the card replaced it.
    void stateChanged(tovalin::AsyncImage::State state);

private:
    void _onResult(const QFuture<Decoded>& f, int index);
    void _onDecoded(const QFuture<Decoded>& f);
    void _dropSpinner();
    void _show(const ScreenPicture& picture);
    void _fail();

    CardBuilder _errorCard;
    QVBoxLayout* _layout = nullptr;
    ZoomableImage* _frame = nullptr;  // a child: lives as long as this widget
    QWidget* _spinner = nullptr;
    QWidget* _card = nullptr;
    State _state = State::pending;
    bool _quickShown = false;
    bool _fullArrived = false;  // the decode ended: no quick look any more
};

// The picture of a decode for the screen: its picture as it is, or its
// bytes read with Qt's reader (with its allocation limit), turned clockwise
// by `quarterTurns`, converted to sRGB and a paint format. Pure; meant for
// worker threads. Fails with the reader's error text.
std::variant<ScreenPicture, QString> pictureFromDecoded(const Decoded& decoded);

}  // namespace tovalin
