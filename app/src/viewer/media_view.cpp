/*
 * Shows one media item as a page of the viewer. _build chooses from the file's size and detected
 * type between a message card, a picture read through the PictureLoader, an AsyncImage for the
 * other decoders, and a video whose page is made once setVideoPool supplies the pool. Picture work
 * waits until the page is visible and has a size: showing, resizing and becoming current all lead
 * to _requestPicture, which may be called repeatedly. Loader results return through _onReady and
 * _onFailed, matched by key. Callbacks, controller and turns are stored as they arrive, so a child
 * made later still receives them.
 */
#include "src/viewer/media_view.h"

#include "src/formats.h"
#include "src/platform/ui_thread.h"
#include "src/viewer/async_image.h"
#include "src/viewer/decode/decode_cache.h"
#include "src/viewer/decode/decode_request.h"
#include "src/viewer/message_card.h"
#include "src/viewer/decode/picture_loader.h"
#include "src/viewer/unsupported_card.h"
#include "src/viewer/video_page.h"
#include "src/viewer/zoom.h"
#include "src/viewer/zoomable_image.h"

#include <QMovie>
#include <QVBoxLayout>
#include <cmath>

namespace tovalin {
namespace {

MessageCard* emptyFileCard(const MediaItem& item) {
    return new MessageCard(Glyph::brokenImage, QStringLiteral("Can't open this file"),
                           item.name + QStringLiteral("\nThe file is empty."));
}

MessageCard* decodeErrorCard(const MediaItem& item) {
    return new MessageCard(Glyph::brokenImage, QStringLiteral("Can't open this file (.") + item.ext + QLatin1Char(')'),
                           item.name + QStringLiteral("\nIt may be damaged or not really a .") + item.ext +
                               QStringLiteral(" file."));
}

MessageCard* missingDecoderCard(const MediaItem& item) {
    const MissingDecoderText text = missingDecoderText(item.ext, item.name);
    return new MessageCard(Glyph::hourglass, text.title, text.message);
}

bool isContentUri(const QString& path) { return path.startsWith(QLatin1String("content://")); }

}  // namespace

int MediaView::maxDimFor(QSize windowSize, qreal devicePixelRatio) {
    // The longer side in device pixels, held between 1024 and 4096: a 1920 x 1080 window at ratio
    // 2 gives 3840, an 800 x 600 one at ratio 1 is raised to 1024, and 3000 pixels at ratio 2 are
    // cut to 4096.
    const double longest = std::max(windowSize.width(), windowSize.height()) * devicePixelRatio;
    return int(std::lround(std::clamp(longest, 1024.0, 4096.0)));
}

std::optional<PictureRequest> MediaView::requestFor(const MediaItem& item, int maxDim, QSize box) {
    // Only non-empty files with a real path qualify; a content URI takes the asynchronous route
    // chosen in _build.
    if (item.size <= 0 || isContentUri(item.path)) return std::nullopt;
    const std::optional<Detected> d = detect(item.name);
    if (!d || d->kind != MediaKind::image || d->decoder != Decoder::toolkit) return std::nullopt;
    return PictureRequest{item.path, item.ext, item.size, maxDim, box};
}

MediaView::MediaView(const MediaItem& item, PictureLoader& loader, QWidget* parent)
    : QWidget(parent), _item(item), _loader(loader) {
    setObjectName(QStringLiteral("i") + QString::number(item.id));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _build();
}

MediaView::~MediaView() {
    // A page dropped before its picture came no longer waits for it.
    if (_request && !_received) _loader.demote(_request->key());
}

// Runs once, from the constructor, when the page has neither a size nor a controller. It therefore
// settles only the kind of content and starts no decode.
void MediaView::_build() {
    if (_item.size == 0) return _showCard(emptyFileCard(_item), Content::emptyFile);
    const std::optional<Detected> d = detect(_item.name);
    if (!d || d->kind == MediaKind::unsupported)
        return _showCard(new UnsupportedCard(_item.ext, _item.name), Content::unsupported);
    if (d->kind == MediaKind::video) {
        setObjectName(QStringLiteral("v") + QString::number(_item.id));
        _content = Content::video;
        return;  // the video page comes with the pool
    }
    _decoder = d->decoder;
    switch (d->decoder) {
    case Decoder::toolkit:
        // An ordinary file leaves the switch here and gets the loader's picture set up below; a
        // content URI falls through to the asynchronous decoders.
        if (!isContentUri(_item.path)) break;
        [[fallthrough]];
    case Decoder::platformImage:
    case Decoder::tiff:
    case Decoder::rawPreview:
    case Decoder::libheif:
        if (d->decoder == Decoder::libheif && heifDecoderMissing(_item.ext))
            return _showCard(missingDecoderCard(_item), Content::missingDecoder);
        setObjectName(QStringLiteral("a") + QString::number(_item.id));
        _content = Content::asyncPicture;
        return;  // started by _requestPicture once the window is known
    case Decoder::mpv:
    case Decoder::none:
        return _showCard(new UnsupportedCard(_item.ext, _item.name), Content::unsupported);
    }
    _content = Content::picture;
    _image = new ZoomableImage(nullptr, this);
    _image->setQuarterTurns(_turns);
    _layout->addWidget(_image);
    // The loader's signals carry a key because they also report pictures of other pages; the slots
    // drop a key that is not the one this page waits for.
    connect(&_loader, &PictureLoader::ready, this, &MediaView::_onReady);
    connect(&_loader, &PictureLoader::failed, this, [this](const QString& key, const QString&) { _onFailed(key); });
}

void MediaView::_showCard(MessageCard* card, Content content) {
    if (_async) {
        _async->hide();
        _async->deleteLater();
        _async = nullptr;
        _image = nullptr;  // the async image's child
    }
    // Hidden at once because deleteLater() acts only when control is back in the event loop; the
    // null pointers make later calls skip the old widgets.
    if (_image) {
        _image->hide();
        _image->deleteLater();
        _image = nullptr;
    }
    if (_movie) {
        _movie->stop();
        _movie->deleteLater();
        _movie = nullptr;
    }
    _content = content;
    _card = card;
    card->setParent(this);
    _layout->addWidget(card);
}

void MediaView::setCurrent(bool isCurrent, ZoomController* controller, std::function<void(int)> onEdgeSwipe,
                           std::function<void()> onVideoReady) {
    assertOwnerThread(this);
    const bool wasCurrent = _isCurrent;
    // Set before _requestPicture below, which passes it to the loader as the priority of the read.
    _isCurrent = isCurrent;
    _onVideoReady = std::move(onVideoReady);
    // The page on screen decodes first; one that left it waits its turn.
    if (isCurrent && !wasCurrent) _requestPicture();
    if (!isCurrent && wasCurrent && _request && !_received) _loader.demote(_request->key());
    // Kept even when there is no image yet: _startAsync hands both to the image it creates later.
    _controllerGiven = controller;
    _edgeSwipeGiven = std::move(onEdgeSwipe);
    if (_video) _video->setCurrent(isCurrent, _onVideoReady);
    if (!_image) return;
    _image->setController(controller);
    _image->setOnEdgeSwipe(_edgeSwipeGiven);
}

void MediaView::setVideoPool(VideoPool* pool) {
    assertOwnerThread(this);
    // Does nothing for a page that is not a video or already has its player page, so repeated
    // calls are harmless.
    if (!pool || _video || _content != Content::video) return;
    _video = new VideoPage(_item.path, *pool, _isCurrent, _onVideoReady, this);
    _layout->addWidget(_video);
}

void MediaView::setPassDrag(std::function<void(DragPhase, QPointF, quint64)> passDrag) {
    assertOwnerThread(this);
    _passDrag = std::move(passDrag);
    if (_image) _image->setPassDrag(_passDrag);
}

QSize MediaView::_deviceSize() const {
    // The layout size times the pixel ratio, rounded: 800 x 600 at 1.5 is a box of 1200 x 900 for
    // the fitted copy.
    const qreal dpr = devicePixelRatioF();
    return QSize(int(std::lround(width() * dpr)), int(std::lround(height() * dpr)));
}

// Resize and show can come in either order; _requestPicture returns early until both conditions
// hold, so the later of the two starts the read.
void MediaView::resizeEvent(QResizeEvent*) { _requestPicture(); }

void MediaView::showEvent(QShowEvent*) { _requestPicture(); }

void MediaView::setQuarterTurns(int turns) {
    assertOwnerThread(this);
    // C++ keeps the sign in a remainder, hence the added 4: -1 becomes 3, and 5 becomes 1.
    _turns = ((turns % 4) + 4) % 4;
    if (_image) _image->setQuarterTurns(_turns);
}

bool MediaView::showsPicture() const {
    assertOwnerThread(this);
    if (_content == Content::picture) return _image && !_image->picture().isNull();
    return _content == Content::asyncPicture && _async && _async->state() == AsyncImage::State::shown;
}

void MediaView::_startAsync() {
    const QWidget* w = window();
    const int maxDim = maxDimFor(w->size(), w->devicePixelRatioF());
    const std::optional<DecodeRequest> r = decodeRequestFor(_item, _decoder, maxDim);
    // _async stays null here, so the next show or resize tries again.
    if (!r) return;
    // Created without a parent because it is handed to the AsyncImage below.
    _image = new ZoomableImage(_controllerGiven, nullptr);
    _image->setQuarterTurns(_turns);
    _image->setOnEdgeSwipe(_edgeSwipeGiven);
    _image->setPassDrag(_passDrag);
    // The lambdas own copies of the item and the request, so they do not depend on this page's
    // members when they are called.
    const MediaItem item = _item;
    const DecodeRequest request = *r;
    _async = new AsyncImage([request] { return decodeCache().get(request.key, request.start); },
                            [item] { return static_cast<QWidget*>(decodeErrorCard(item)); }, _image, this);
    _layout->addWidget(_async);
}

void MediaView::_requestPicture() {
    // The test on _async makes this a single start: a later resize does not decode again for
    // another window size.
    if (_content == Content::asyncPicture && !_async && isVisible() && !size().isEmpty()) return _startAsync();
    if (_content != Content::picture || !_image || !isVisible() || size().isEmpty()) return;
    const QWidget* w = window();
    const int maxDim = maxDimFor(w->size(), w->devicePixelRatioF());
    std::optional<PictureRequest> request = requestFor(_item, maxDim, _deviceSize());
    if (!request) return;
    // A new box alone needs no new decode: the picture refits itself.
    const bool same = _request && _request->key() == request->key();
    // With the same key and no picture yet the code goes on, so that the loader hears of the
    // newest box and of whether the page is current.
    if (same && _received) return;
    // Another key, for instance after the window grew and changed the decode width, means waiting
    // anew; the old picture stays on screen until the new one comes.
    if (!same) _received = false;
    _request = request;
    // _request has to be set first, since _onReady compares keys. A cached picture is shown within
    // this call, without waiting for the signal.
    if (std::optional<ScreenPicture> cached = _loader.get(*request, _isCurrent)) _onReady(request->key(), *cached);
}

void MediaView::_onReady(const QString& key, const ScreenPicture& picture) {
    // Also drops a late result for an earlier decode width of the same file.
    if (!_request || key != _request->key() || !_image) return;
    _received = true;
    _image->setPicture(picture);
    // A second decode of the same animation after a resize keeps the movie that is already
    // running.
    if (picture.animated && !_movie) _startAnimation();
}

void MediaView::_onFailed(const QString& key) {
    if (!_request || key != _request->key()) return;
    // With no request left, later signals are ignored and neither setCurrent nor the destructor
    // demotes a read that has already ended.
    _request.reset();
    _showCard(decodeErrorCard(_item), Content::decodeError);
}

void MediaView::_startAnimation() {
    _movie = new QMovie(_item.path, QByteArray(), this);
    // Frames are decoded as they play and not kept, so a long animation does not fill the memory.
    _movie->setCacheMode(QMovie::CacheNone);
    connect(_movie, &QMovie::frameChanged, this, [this] {
        // _showCard clears both pointers while the movie still awaits deletion, so a late frame
        // must test them.
        if (_image && _movie) _image->setFrame(_movie->currentImage());
    });
    _movie->start();
}

}  // namespace tovalin
