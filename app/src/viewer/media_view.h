#pragma once

#include "src/formats.h"
#include "src/media_row.h"
#include "src/viewer/drag_phase.h"
#include "src/viewer/decode/picture_reader.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QMovie;
class QVBoxLayout;

namespace tovalin {

class AsyncImage;
class MessageCard;
class PictureLoader;
class VideoPage;
class VideoPool;
class ZoomController;
class ZoomableImage;

// One page of the viewer: decides for one item what is shown and how the
// picture is obtained, and shows every failure that concerns that file on
// the page itself. Photos that Qt's image reader opens are decoded through
// the shared PictureLoader at `maxDim` (off the UI thread) and framed by a
// ZoomableImage; the page keeps showing its previous picture while a new
// decode (another `maxDim` after a resize) runs. TIFF, RAW previews,
// HEIF/AVIF and document URIs come from the decode pipeline's cache through
// an AsyncImage, started once the page knows its window. UI thread only.
class MediaView : public QWidget {
    Q_OBJECT
public:
    enum class Content {
        emptyFile,      // 0 bytes, videos included
        unsupported,    // UnsupportedCard
        video,          // a VideoPage, once the viewer hands over its players
        picture,         // opened by path: a ZoomableImage (possibly still waiting for its decode)
        asyncPicture,    // from the decode pipeline: an AsyncImage framing a ZoomableImage
        decodeError,     // the decode-error card
        missingDecoder   // libheif, or its AV1 plug-in for AVIF, is not there
    };

    MediaView(const MediaItem& item, PictureLoader& loader, QWidget* parent = nullptr);
    ~MediaView() override;

    // What the viewer hands the current page only; other pages get none of
    // the three and frame their picture with a zoom controller of their own.
    void setCurrent(bool isCurrent, ZoomController* controller, std::function<void(int)> onEdgeSwipe,
                    std::function<void()> onVideoReady);
    bool isCurrent() const { return _isCurrent; }
    // A video item shows its VideoPage once the viewer hands it the pool
    // (black until then; an empty file shows its card instead). The pool
    // must outlive the page.
    void setVideoPool(VideoPool* pool);
    VideoPage* videoPage() const { return _video; }
    // Where the photo hands one-finger touch drags (the pager).
    void setPassDrag(std::function<void(DragPhase, QPointF, quint64)> passDrag);

    const MediaItem& item() const { return _item; }
    Content content() const { return _content; }
    ZoomableImage* image() const { return _image; }
    AsyncImage* asyncImage() const { return _async; }
    // Clockwise quarter turns of the picture's view (0..3), kept for a
    // picture that is still to come.
    void setQuarterTurns(int turns);
    int quarterTurns() const { return _turns; }
    // A picture is on screen (a double tap may zoom it).
    bool showsPicture() const;
    MessageCard* card() const { return _card; }
    // The request behind the picture (toolkit path only).
    std::optional<PictureRequest> request() const { return _request; }

    // The window's longest side in device pixels, clamped to 1024..4096.
    static int maxDimFor(QSize windowSize, qreal devicePixelRatio);
    // The loader request that a page for `item` makes, or none when the item
    // is not opened by path with Qt's reader (so the viewer prefetches
    // exactly what the page will ask for).
    static std::optional<PictureRequest> requestFor(const MediaItem& item, int maxDim, QSize box);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _build();
    void _showCard(MessageCard* card, Content content);
    void _requestPicture();
    void _startAsync();
    void _onReady(const QString& key, const ScreenPicture& picture);
    void _onFailed(const QString& key);
    void _startAnimation();
    QSize _deviceSize() const;

    MediaItem _item;
    PictureLoader& _loader;
    QVBoxLayout* _layout = nullptr;
    Content _content = Content::picture;
    ZoomableImage* _image = nullptr;
    MessageCard* _card = nullptr;
    QMovie* _movie = nullptr;
    AsyncImage* _async = nullptr;
    VideoPage* _video = nullptr;
    Decoder _decoder = Decoder::none;
    std::optional<PictureRequest> _request;
    bool _received = false;  // the picture of `_request` is set
    bool _isCurrent = false;
    int _turns = 0;
    std::function<void()> _onVideoReady;
    std::function<void(DragPhase, QPointF, quint64)> _passDrag;
    ZoomController* _controllerGiven = nullptr;  // for a frame made after setCurrent
    std::function<void(int)> _edgeSwipeGiven;
};

}  // namespace tovalin
