#include "src/viewer/async_image.h"

#include "src/platform/ui_thread.h"
#include "src/ui/spinner.h"

#include "src/viewer/decode/decode_error.h"
#include "src/viewer/decode/decode_pipeline.h"
#include "src/viewer/zoomable_image.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDebug>
#include <QImageReader>
#include <QTransform>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace tovalin {

std::variant<ScreenPicture, QString> pictureFromDecoded(const Decoded& decoded) {
    QBuffer buffer;
    buffer.setData(decoded.bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return QStringLiteral("Unable to read the picture");
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull()) {
        const QString why = reader.errorString();
        return why.isEmpty() ? QStringLiteral("Unable to read the picture") : why;
    }
    const int turns = ((decoded.quarterTurns % 4) + 4) % 4;
    if (turns != 0) image = image.transformed(QTransform().rotate(90.0 * turns));
    image = toPaintFormat(std::move(image));
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) image.convertToColorSpace(QColorSpace::SRgb);
    ScreenPicture out;
    out.image = std::move(image);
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
    watchOnUi(loader(), this, [this](const QFuture<Decoded>& f) { _onDecoded(f); });
}

AsyncImage::~AsyncImage() = default;

void AsyncImage::_onDecoded(const QFuture<Decoded>& f) {
    if (std::optional<QString> why = failureOf(f)) {
        qDebug().noquote() << "TVLN decode failed:" << *why;
        return _fail();
    }
    const Decoded decoded = f.result();
    // A page often goes before its picture comes.
    continueOnUi(QtConcurrent::run(&decodePool(), pictureFromDecoded, decoded), this,
                 [this](const std::variant<ScreenPicture, QString>& picture) {
                     if (const auto* p = std::get_if<ScreenPicture>(&picture)) return _show(*p);
                     qDebug().noquote() << "TVLN decoded bytes unreadable:" << std::get<QString>(picture);
                     _fail();
                 });
}

void AsyncImage::_show(const ScreenPicture& picture) {
    if (!_frame) return _fail();
    _spinner->hide();
    _spinner->deleteLater();
    _spinner = nullptr;
    _frame->setPicture(picture);
    _frame->show();
    _state = State::shown;
    Q_EMIT stateChanged(_state);
}

void AsyncImage::_fail() {
    if (_spinner) {
        _spinner->hide();
        _spinner->deleteLater();
        _spinner = nullptr;
    }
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
