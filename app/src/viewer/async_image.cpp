#include "src/viewer/async_image.h"

#include "src/platform/ui_thread.h"
#include "src/ui/spinner.h"

#include "src/viewer/decode/decode_error.h"
#include "src/viewer/decode/decode_pipeline.h"
#include "src/viewer/decode/picture_reader.h"
#include "src/viewer/zoomable_image.h"

#include <QFutureWatcher>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDebug>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace tovalin {

std::variant<ScreenPicture, QString> pictureFromDecoded(const Decoded& decoded) {
    ScreenPicture out;
    if (!decoded.image.isNull()) {
        out.image = decoded.image;
        return out;
    }
    std::variant<QImage, QString> image = readImageBytes(decoded.bytes, decoded.quarterTurns, 0);
    if (const auto* why = std::get_if<QString>(&image)) return *why;
    out.image = std::get<QImage>(std::move(image));
    return out;
}

AsyncImage::AsyncImage(const Loader& loader, CardBuilder errorCard, ZoomableImage* frame, QWidget* parent)
    : QWidget(parent), _errorCard(std::move(errorCard)), _frame(frame) {
    assertUiThread();
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    if (_frame) {
        _frame->setParent(this);
        _frame->hide();
        _layout->addWidget(_frame);
    }
    // A short arc in the highlight colour, centred in the page.
    _spinner = new Spinner({100, 36, std::nullopt}, this);
    _spinner->setObjectName(QStringLiteral("spinner"));
    _layout->addWidget(_spinner);
    // Watched, not continued: the decode is the cache's, and other pages
    // may wait on it too. It runs on for the cache when this page goes.
    // Each result is watched too (not only the end, as watchOnUi does), for
    // a quick look that comes before the picture. The watcher is a child:
    // it goes with the page, and with it the connections.
    auto* watcher = new QFutureWatcher<Decoded>(this);
    connect(watcher, &QFutureWatcherBase::resultReadyAt, this,
            [this, watcher](int index) { _onResult(watcher->future(), index); });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        _onDecoded(watcher->future());
    });
    watcher->setFuture(loader());
}

void AsyncImage::_onResult(const QFuture<Decoded>& f, int index) {
    // A finished decode has its picture: the quick look would only flash.
    if (_state != State::pending || _fullArrived || f.isFinished()) return;
    std::optional<Decoded> look;
    try {
        look = f.resultAt(index);
    } catch (...) {
        return;  // the decode failed meanwhile; its end shows the card
    }
    if (!look->quick) {
        _fullArrived = true;  // the picture: shown when the decode ends, and nothing quick after it
        return;
    }
    if (look->image.isNull() || !_frame) return;
    ScreenPicture picture;
    picture.image = look->image;
    _dropSpinner();
    _frame->setPicture(picture);
    _frame->show();
    _quickShown = true;
}

AsyncImage::~AsyncImage() = default;

void AsyncImage::_onDecoded(const QFuture<Decoded>& f) {
    _fullArrived = true;
    const std::optional<Decoded> full = fullResult(f);
    if (!full) {
        qDebug().noquote() << "TVLN decode failed:" << failureOf(f).value_or(QStringLiteral("no picture"));
        return _fail();
    }
    const Decoded decoded = *full;
    if (!decoded.image.isNull()) {
        ScreenPicture picture;
        picture.image = decoded.image;
        return _show(picture);
    }
    // A page often goes before its picture comes.
    continueOnUi(QtConcurrent::run(&decodePool(), pictureFromDecoded, decoded), this,
                 [this](const std::variant<ScreenPicture, QString>& picture) {
                     if (const auto* p = std::get_if<ScreenPicture>(&picture)) return _show(*p);
                     qDebug().noquote() << "TVLN decoded bytes unreadable:" << std::get<QString>(picture);
                     _fail();
                 });
}

void AsyncImage::_dropSpinner() {
    if (!_spinner) return;
    _spinner->hide();
    _spinner->deleteLater();
    _spinner = nullptr;
}

void AsyncImage::_show(const ScreenPicture& picture) {
    if (!_frame) return _fail();
    _dropSpinner();
    _quickShown = false;
    _frame->setPicture(picture);
    _frame->show();
    _state = State::shown;
    Q_EMIT stateChanged(_state);
}

void AsyncImage::_fail() {
    _dropSpinner();
    _quickShown = false;
    if (_frame) _frame->hide();
    _card = _errorCard ? _errorCard() : nullptr;
    if (_card) {
        _card->setParent(this);
        _layout->addWidget(_card);
        _card->show();
    }
    _state = State::failed;
    Q_EMIT stateChanged(_state);
}

}  // namespace tovalin
