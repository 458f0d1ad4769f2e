#pragma once

#include <QFrame>

class QToolButton;

namespace tovalin {

class ElidedLabel;
class MusicSession;

// The mini player under the Music and Queue tabs: the current track's title,
// the controller's status and a play/pause button. A tap elsewhere on the bar
// asks for the Now playing tab. Owner thread: UI.
class MusicMiniBar : public QFrame {
    Q_OBJECT
public:
    explicit MusicMiniBar(MusicSession& session, QWidget* parent = nullptr);

    // Reads the controller again (the screen hides the bar while there is no
    // current track).
    void refresh();

signals:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    MusicSession& _session;
    ElidedLabel* _title = nullptr;
    ElidedLabel* _status = nullptr;
    QToolButton* _playPause = nullptr;
    bool _pressed = false;
    int _shownPlaying = -1;
};

}  // namespace tovalin
