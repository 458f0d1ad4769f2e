#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace tovalin {

class ElidedLabel;
class MusicCoverView;
class MusicSeekBar;
class MusicSession;

// The music screen's Now playing tab: the cover, the title, the album, the
// controller's status, the seek bar with its two times and the five transport
// buttons; "Nothing playing" without a current track. Owner thread: UI.
class MusicNowTab : public QWidget {
    Q_OBJECT
public:
    explicit MusicNowTab(MusicSession& session, QWidget* parent = nullptr);

    void refresh();

    // The seek bar's value in seconds while the user drags it.
    const std::optional<double>& dragValue() const { return _dragValue; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _layoutCover();

    MusicSession& _session;
    QStackedWidget* _pages = nullptr;
    QWidget* _content = nullptr;
    QWidget* _column = nullptr;
    MusicCoverView* _cover = nullptr;
    QLabel* _title = nullptr;
    QLabel* _album = nullptr;
    QLabel* _status = nullptr;
    MusicSeekBar* _seek = nullptr;
    QLabel* _position = nullptr;
    QLabel* _duration = nullptr;
    QToolButton* _shuffle = nullptr;
    QToolButton* _previous = nullptr;
    QToolButton* _playPause = nullptr;
    QToolButton* _next = nullptr;
    QToolButton* _repeat = nullptr;
    std::optional<double> _dragValue;
    int _shownGlyphs = -1;  // which icons the toggles show, to set them only on change
};

}  // namespace tovalin
