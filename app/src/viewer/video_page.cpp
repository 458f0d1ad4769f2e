#include "src/viewer/video_page.h"
#include "src/platform/ui_thread.h"

#include "src/player/video_view.h"
#include "src/player/video_view_shelf.h"
#include "src/viewer/message_card.h"
#include "src/viewer/screen_wake.h"
#include "src/ui/glyphs.h"
#include "src/viewer/video_pool.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QStackedLayout>

namespace tovalin {

namespace {
constexpr int kPlaceholderIcon = 96;
}  // namespace

VideoPage::VideoPage(const QString& path, VideoPool& pool, bool isCurrent, std::function<void()> onVideoReady,
                     QWidget* parent)
    : QWidget(parent), _path(path), _pool(pool), _isCurrent(isCurrent), _onVideoReady(std::move(onVideoReady)) {
    setObjectName(QStringLiteral("videoPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _placeholder = new QLabel(this);
    _placeholder->setObjectName(QStringLiteral("videoPlaceholder"));
    _placeholder->setAlignment(Qt::AlignCenter);
    _placeholder->setPixmap(
        glyphPixmap(Glyph::playCircle, kPlaceholderIcon, QColor(255, 255, 255, 61), devicePixelRatioF()));
    _stack->addWidget(_placeholder);
    _wake = new ScreenWake(this);

    connect(&_pool, &VideoPool::changed, this, &VideoPage::_attach);
    connect(&_pool, &VideoPool::loaded, this, [this](const QString& path) {
        // The screen preloaded this page's video into a player of its own; or
        // this page's own request has it loaded: the picture shows while the
        // request goes on to play it.
        if (path != _path || _attachError || (_slot && _slot->path == _path)) return;
        if (VideoSlot* slot = _pool.slotFor(_path)) {
            _slot = slot;
            _rebuild();
        }
    });
    // The viewer moved away while this page was still built: the placeholder
    // shows until a player holds the video again.
    connect(&_pool, &VideoPool::letGo, this, [this](const QString& path) {
        if (path == _path && _slot) _rebuild();
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &VideoPage::_onApplicationState);
    _attach();
}

VideoPage::~VideoPage() { _giveBackSurface(); }

VideoView* VideoPage::surface() const {
    assertOwnerThread(this);
    // Another page may have taken the view for the player it shows now.
    return _surface && _surface->parentWidget() == this ? _surface.data() : nullptr;
}

void VideoPage::setCurrent(bool isCurrent, std::function<void()> onVideoReady) {
    assertOwnerThread(this);
    _onVideoReady = std::move(onVideoReady);
    if (_isCurrent == isCurrent) return;
    _isCurrent = isCurrent;
    _attach();
}

void VideoPage::setPath(const QString& path) {
    assertOwnerThread(this);
    if (_path == path) return;
    _path = path;
    _attach();
}

void VideoPage::_attach() {
    const quint64 token = ++_attachToken;
    // Pages go while their acquire is under way; a newer attach supersedes
    // an older one.
    QFuture<AcquireResult> acquired = _isCurrent ? _pool.acquire(_path, true) : _pool.lend(_path);
    continueOnUi(acquired, this, [this, token](const AcquireResult& r) {
        if (token == _attachToken) _attached(r);
    });
}

void VideoPage::_attached(const AcquireResult& r) {
    // Lent nothing: every player holds another video; loaded() tells when
    // one holds this page's.
    if (!r.slot && r.error.isEmpty()) return;
    if (!r.ok()) {
        _attachError = r.error.isEmpty() ? QStringLiteral("The video could not be opened.") : r.error;
    } else {
        _slot = r.slot;
    }
    _rebuild();
    if (r.ok() && _isCurrent && _onVideoReady) _onVideoReady();
}

void VideoPage::_rebuild() {
    disconnect(_playerPlaying);
    disconnect(_playerDuration);
    if (_attachError || !_slot || _slot->path != _path) _giveBackSurface();
    if (_attachError) {
        // The error stays for the life of the page, even after a later
        // successful attach.
        if (!_card) {
            _card = new MessageCard(Glyph::movie, QStringLiteral("Can't play this video"), *_attachError, this);
            _card->setObjectName(QStringLiteral("videoError"));
            _stack->addWidget(_card);
        }
        _stack->setCurrentWidget(_card);
        _shows = Shows::error;
    } else if (!_slot || _slot->path != _path) {
        _stack->setCurrentWidget(_placeholder);
        _shows = Shows::placeholder;
    } else {
        _showSurface();
        _shows = Shows::surface;
    }
    if (_slot) {
        Player* player = _slot->player.get();
        _playerPlaying = connect(player, &Player::playingChanged, this, &VideoPage::_updateWake);
        // A new duration means the player opened a file: possibly another
        // video took it, and the placeholder shows again.
        _playerDuration = connect(player, &Player::durationChanged, this, [this] {
            if (_shows == Shows::surface && _slot->path != _path) _rebuild();
        });
    }
    _updateWake();
}

void VideoPage::_showSurface() {
    // The window's view for this player: set up once, handed between pages.
    VideoView* view = VideoViewShelf::lend(_slot->player.get(), this);
    if (_stack->indexOf(view) < 0) _stack->addWidget(view);
    _stack->setCurrentWidget(view);
    _surface = view;
}

void VideoPage::_giveBackSurface() {
    VideoView* view = surface();
    _surface = nullptr;
    if (!view) return;
    _stack->removeWidget(view);
    VideoViewShelf::giveBack(view);
}

bool VideoPage::keepsScreenAwake() const { return _wake->awake(); }

void VideoPage::_updateWake() {
    const bool playing = _slot && _shows == Shows::surface && _slot->path == _path && _slot->player->playing();
    _wake->setAwake(playing);
}

void VideoPage::_onApplicationState(Qt::ApplicationState state) {
    if (state != Qt::ApplicationSuspended && state != Qt::ApplicationHidden) return;
    if (_slot && _slot->path == _path && _slot->player->playing()) (void)_slot->player->pause();
}

}  // namespace tovalin
