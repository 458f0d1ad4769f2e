#include "src/player/video_view.h"

#include "src/player/player.h"
#include "src/player/video_output.h"
#include "src/platform/ui_thread.h"

#include <QDebug>
#include <QMatrix4x4>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>
#include <QOpenGLWidget>
#include <QPainter>
#include <QResizeEvent>
#include <memory>

namespace tovalin {

// The view's OpenGL framebuffer, into which the output's texture is copied.
class VideoViewPane final : public QOpenGLWidget {
public:
    explicit VideoViewPane(VideoView* view) : QOpenGLWidget(view), _view(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ~VideoViewPane() override {
        releaseGl();
        // QOpenGLWidget's destructor destroys the context, whose signal must
        // not reach this half-destroyed pane.
        if (context()) disconnect(context(), nullptr, this, nullptr);
    }

protected:
    void initializeGL() override {
        // A view moved to another window gets a new context: the copy's
        // resources go with the old one, and the output may have to follow.
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &VideoViewPane::releaseGl,
                Qt::UniqueConnection);
        VideoOutput::noteViewContext(context());
        if (_view->_player) {
            disconnect(_view->_pictures);
            _view->_output = nullptr;
            _view->attachOutput();
        }
    }

    void paintGL() override {
        if (!_view->pictureIsCurrent()) {
            QOpenGLFunctions* gl = context()->functions();
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            _view->notePainted(false);
            return;
        }
        copyPicture();
        _view->notePainted(true);
    }

private:
    void copyPicture() {
        // The picture was drawn at this view's size and, like the pane's own
        // framebuffer, bottom row first: a plain copy. While a resize is
        // under way the sizes differ for a frame and the copy scales.
        const VideoOutput& output = *_view->_output;
        const QSize from = output.textureSize();
        const QSize to = size() * devicePixelRatioF();
        if (QOpenGLFramebufferObject::hasOpenGLFramebufferBlit()) {
            QOpenGLFunctions* gl = context()->functions();
            QOpenGLExtraFunctions* extra = context()->extraFunctions();
            if (!_readFbo) gl->glGenFramebuffers(1, &_readFbo);
            gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, _readFbo);
            // Attached anew each time: the output replaces its texture on a
            // resize, and a deleted texture's name may come back for the new one.
            gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output.texture(), 0);
            gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
            extra->glBlitFramebuffer(0, 0, from.width(), from.height(), 0, 0, to.width(), to.height(),
                                     GL_COLOR_BUFFER_BIT, from == to ? GL_NEAREST : GL_LINEAR);
            gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
            return;
        }
        if (!_blitter) {
            _blitter = std::make_unique<QOpenGLTextureBlitter>();
            if (!_blitter->create()) {
                _blitter.reset();
                return;
            }
        }
        _blitter->bind();
        _blitter->blit(output.texture(), QMatrix4x4(), QOpenGLTextureBlitter::OriginBottomLeft);
        _blitter->release();
    }

    void releaseGl() {
        if (!_blitter && !_readFbo) return;
        makeCurrent();
        if (_blitter) _blitter->destroy();
        _blitter.reset();
        if (_readFbo) context()->functions()->glDeleteFramebuffers(1, &_readFbo);
        _readFbo = 0;
        doneCurrent();
    }

    VideoView* _view;
    std::unique_ptr<QOpenGLTextureBlitter> _blitter;  // when framebuffers cannot be blitted
    unsigned _readFbo = 0;
};

VideoView::VideoView(QWidget* parent) : QWidget(parent) {
    if (VideoOutput::drawing() == VideoOutput::Drawing::openGl) {
        _pane = new VideoViewPane(this);
    } else {
        // Every pixel is painted: black, or the picture with its bars.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
}

VideoView::~VideoView() {
    setPlayer(nullptr);
    // The pane goes first: its resources are freed while the view still is.
    delete _pane;
}

void VideoView::setPlayer(Player* player) {
    assertOwnerThread(this);
    if (player == _player) return;
    if (_player) {
        disconnect(_player, nullptr, this, nullptr);
        if (_player->videoView() == this) _player->setVideoView(nullptr);
    }
    disconnect(_pictures);
    _output = nullptr;
    _player = player;
    _drawnSerial = 0;
    _reportedOpen = 0;
    if (_player) {
        if (auto* other = qobject_cast<VideoView*>(_player->videoView()); other && other != this)
            other->setPlayer(nullptr);
        _player->setVideoView(this);
        connect(_player, &Player::aboutToDispose, this, [this] { setPlayer(nullptr); });
        if (!_pane || _pane->context()) attachOutput();
    }
    update();
    if (_pane) _pane->update();
}

bool VideoView::isReady() const { return !_pane || _pane->isValid(); }

bool VideoView::isRendering() const {
    if (!_output) return false;
    return !_pane || (_pane->context() && _output->sharesWith(_pane->context()));
}

void VideoView::attachOutput() {
    QOpenGLContext* own = _pane ? _pane->context() : nullptr;
    VideoOutput* output = VideoOutput::of(_player, own);
    // A view in another window than the output's share group: the output
    // follows the view that shows it.
    if (!output || !output->moveTo(own)) return;
    _output = output;
    QWidget* target = _pane ? static_cast<QWidget*>(_pane) : this;
    _pictures = connect(output, &VideoOutput::pictureReady, target, qOverload<>(&QWidget::update));
    sendSize();
}

void VideoView::sendSize() {
    if (_output) _output->setPictureSize(size() * devicePixelRatioF(), devicePixelRatioF());
}

void VideoView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_pane) _pane->setGeometry(rect());
    sendSize();
}

bool VideoView::showsPicture() const { return _player && _shownOpen == _player->openSerial(); }

bool VideoView::pictureIsCurrent() const {
    if (!_player || !_output || _output->pictureOpen() != _player->openSerial()) return false;
    return _output->software() ? !_output->image().isNull() : _output->texture() != 0;
}

void VideoView::notePainted(bool pictureShown) {
    if (!pictureShown) {
        _shownOpen = 0;
        return;
    }
    _shownOpen = _player->openSerial();
    if (_output->pictureSerial() == _drawnSerial) return;
    _drawnSerial = _output->pictureSerial();
    if (_player->openSerial() != _reportedOpen) {
        _reportedOpen = _player->openSerial();
        qDebug().noquote()
            << QStringLiteral("TVLN_PERF video_first_frame_ms=%1 (since its open)").arg(_player->msSinceOpen());
    }
    emit frameDrawn();
}

void VideoView::paintEvent(QPaintEvent*) {
    if (_pane) return;
    QPainter painter(this);
    if (!pictureIsCurrent()) {
        painter.fillRect(rect(), Qt::black);
        notePainted(false);
        return;
    }
    // Drawn at the view's size in device pixels: a plain copy. While a resize
    // is under way the sizes differ for a frame and the picture is scaled.
    const QImage& image = _output->image();
    if (image.size() != size() * devicePixelRatioF()) painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), image);
    notePainted(true);
}

QImage VideoView::grabPicture() {
    if (_pane) return _pane->grabFramebuffer();
    return grab().toImage();
}

}  // namespace tovalin
