#pragma once

#include <QPointer>
#include <QWidget>

namespace tovalin {

class Player;
class VideoOutput;
class VideoViewPane;

// Shows a Player's video: the picture its VideoOutput drew (fitted inside the
// view keeping its aspect ratio, black around it, subtitles in the program's
// style). Binding and letting go cost no engine work: the output, and with it
// the engine's video output, lives with the player.
//
// Where the outputs draw through OpenGL the view holds an OpenGL pane that
// copies the output's texture; where they draw in software (no GPU) it paints
// the output's image itself, and the window never composes OpenGL.
//
// One player has at most one view: attaching a player to a second view
// detaches it from the first. The view tells the output its size, so that
// the picture is drawn at the view's resolution.
//
// Threading: UI thread.
class VideoView final : public QWidget {
    Q_OBJECT
public:
    explicit VideoView(QWidget* parent = nullptr);
    ~VideoView() override;

    // Shows `player`'s video; nullptr shows black. The view lets go by itself
    // when the player is disposed.
    void setPlayer(Player* player);
    Player* player() const { return _player; }

    // The view can draw: its OpenGL pane is set up, or it draws in software.
    bool isReady() const;
    // The player's output draws for this view now.
    bool isRendering() const;
    // The last paint showed a picture of the file the player has open.
    bool showsPicture() const;
    // What the view shows now, in device pixels.
    QImage grabPicture();

signals:
    // A paint drew a video picture not drawn before. The first picture drawn
    // of each file the player opens is also written to the debug log as
    // "TVLN_PERF video_first_frame_ms=" with the time since its open.
    void frameDrawn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class VideoViewPane;
    void attachOutput();
    void sendSize();
    // The output's picture is of the file the player has open now: after an
    // open it holds the previous file's last frame until the new one's first.
    bool pictureIsCurrent() const;
    void notePainted(bool pictureShown);

    VideoViewPane* _pane = nullptr;  // drawing through OpenGL only
    QPointer<Player> _player;
    QPointer<VideoOutput> _output;
    QMetaObject::Connection _pictures;
    quint64 _shownOpen = 0;
    quint64 _drawnSerial = 0;
    quint64 _reportedOpen = 0;
};

}  // namespace tovalin
