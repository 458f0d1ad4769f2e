#include "src/player/video_view.h"

#include "src/player/player.h"
#include "src/player/video_output.h"

#include <QDebug>
#include <QMatrix4x4>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>
#include <QResizeEvent>
#include <QThread>

namespace tovalin {

VideoView::VideoView(QWidget* parent) : QOpenGLWidget(parent) {}

VideoView::~VideoView() {
    setPlayer(nullptr);
    releaseGl();
}

void VideoView::setPlayer(Player* player) {
    Q_ASSERT(QThread::currentThread() == thread());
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
        if (context()) attachOutput();
    }
    update();
}

bool VideoView::isRendering() const { return _output && context() && _output->sharesWith(context()); }

void VideoView::attachOutput() {
    QOpenGLContext* own = context();
    VideoOutput* output = VideoOutput::of(_player, own);
    // A view in another window than the output's share group: the output
    // follows the view that shows it.
    if (!output || !output->moveTo(own)) return;
    _output = output;
    _pictures = connect(output, &VideoOutput::pictureReady, this, qOverload<>(&QWidget::update));
    sendSize();
}

void VideoView::sendSize() {
    if (_output) _output->setPictureSize(size() * devicePixelRatioF(), devicePixelRatioF());
}

void VideoView::initializeGL() {
    // A view moved to another window gets a new context: the copy's
    // resources go with the old one, and the output may have to follow.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &VideoView::releaseGl, Qt::UniqueConnection);
    VideoOutput::noteViewContext(context());
    if (_player) {
        disconnect(_pictures);
        _output = nullptr;
        attachOutput();
    }
}

void VideoView::releaseGl() {
    if (!_blitter && !_readFbo) return;
    makeCurrent();
    if (_blitter) _blitter->destroy();
    _blitter.reset();
    if (_readFbo) context()->functions()->glDeleteFramebuffers(1, &_readFbo);
    _readFbo = 0;
    doneCurrent();
}

void VideoView::resizeEvent(QResizeEvent* event) {
    QOpenGLWidget::resizeEvent(event);
    sendSize();
}

bool VideoView::showsPicture() const {
    return _player && _shownOpen == _player->openSerial();
}

void VideoView::paintGL() {
    QOpenGLFunctions* gl = context()->functions();
    // Only a picture of the file the player has open now: after an open the
    // texture holds the previous file's last frame until the new one's first.
    if (!_player || !_output || !_output->texture() || _output->pictureOpen() != _player->openSerial()) {
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        _shownOpen = 0;
        return;
    }
    copyPicture();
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

void VideoView::copyPicture() {
    // The picture was drawn at this view's size and, like the view's own
    // framebuffer, bottom row first: a plain copy, which a software renderer
    // does as a memory copy. While a resize is under way the sizes differ
    // for a frame and the copy scales.
    const QSize from = _output->textureSize();
    const QSize to = size() * devicePixelRatioF();
    if (QOpenGLFramebufferObject::hasOpenGLFramebufferBlit()) {
        QOpenGLFunctions* gl = context()->functions();
        QOpenGLExtraFunctions* extra = context()->extraFunctions();
        if (!_readFbo) gl->glGenFramebuffers(1, &_readFbo);
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, _readFbo);
        // Attached anew each time: the output replaces its texture on a
        // resize, and a deleted texture's name may come back for the new one.
        gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _output->texture(), 0);
        gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
        extra->glBlitFramebuffer(0, 0, from.width(), from.height(), 0, 0, to.width(), to.height(), GL_COLOR_BUFFER_BIT,
                                 from == to ? GL_NEAREST : GL_LINEAR);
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
    _blitter->blit(_output->texture(), QMatrix4x4(), QOpenGLTextureBlitter::OriginBottomLeft);
    _blitter->release();
}

}  // namespace tovalin
