#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;

namespace tovalin {

class MessageCard;
class ScreenWake;
class VideoPool;
class VideoView;
struct AcquireResult;
struct VideoSlot;

// The page of one video: borrows a player from the pool and shows its
// picture, a placeholder until the player holds this page's video (again),
// or "Can't play this video" when the player could not open it. The page of
// the video on screen makes its video current (it plays); the others only
// load theirs, and only into a player that holds nothing, else they show
// the player that the screen's preload gives their video (VideoPool::lend).
// The page never pauses, releases or disposes a player: the pool keeps them,
// and lets go of those the viewer moved away from.
//
// While the picture is shown and its player plays, the screen is kept awake;
// when the application is hidden or suspended a playing video is paused and
// left paused.
//
// UI thread only.
class VideoPage final : public QWidget {
    Q_OBJECT
public:
    enum class Shows { placeholder, surface, error };

    VideoPage(const QString& path, VideoPool& pool, bool isCurrent, std::function<void()> onVideoReady = {},
              QWidget* parent = nullptr);
    ~VideoPage() override;

    // Attaches again when `isCurrent` changes: paging onto a video plays it.
    void setCurrent(bool isCurrent, std::function<void()> onVideoReady);
    void setPath(const QString& path);

    QString path() const { return _path; }
    bool isCurrent() const { return _isCurrent; }
    VideoSlot* slot() const { return _slot; }
    std::optional<QString> attachError() const { return _attachError; }
    Shows shows() const { return _shows; }
    // The view showing the video while the page shows it (Shows::surface),
    // else null. Views are lent by the window's VideoViewShelf.
    VideoView* surface() const;
    bool keepsScreenAwake() const;

private:
    void _attach();
    void _attached(const AcquireResult& r);
    void _rebuild();
    void _showSurface();
    void _giveBackSurface();
    void _updateWake();
    void _onApplicationState(Qt::ApplicationState state);

    QString _path;
    VideoPool& _pool;
    bool _isCurrent;
    std::function<void()> _onVideoReady;
    VideoSlot* _slot = nullptr;
    std::optional<QString> _attachError;
    Shows _shows = Shows::placeholder;
    quint64 _attachToken = 0;

    QStackedLayout* _stack = nullptr;
    QLabel* _placeholder = nullptr;
    QPointer<VideoView> _surface;
    MessageCard* _card = nullptr;
    ScreenWake* _wake = nullptr;
    QMetaObject::Connection _playerPlaying;
    QMetaObject::Connection _playerDuration;
};

}  // namespace tovalin
