#pragma once

#include <QOpenGLWidget>
#include <QPointer>
#include <memory>

class QOpenGLTextureBlitter;

namespace tovalin {

class Player;
class VideoOutput;

// Shows a Player's video: the picture its VideoOutput drew (fitted inside the
// view keeping its aspect ratio, black around it, subtitles in the program's
// style), copied into the view. Binding and letting go cost no engine work:
// the output, and with it the engine's video output, lives with the player.
//
// One player has at most one view: attaching a player to a second view
// detaches it from the first. The view tells the output its size, so that
// the picture is drawn at the view's resolution.
//
// Threading: UI thread.
class VideoView final : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit VideoView(QWidget* parent = nullptr);
    ~VideoView() override;

    // Shows `player`'s video; nullptr shows black. The view lets go by itself
    // when the player is disposed.
    void setPlayer(Player* player);
    Player* player() const { return _player; }

    // The player's output draws for this view now.
    bool isRendering() const;
    // The last paint showed a picture of the file the player has open.
    bool showsPicture() const;

signals:
    // A paint drew a video picture not drawn before. The first picture drawn
    // of each file the player opens is also written to the debug log as
    // "TVLN_PERF video_first_frame_ms=" with the time since its open.
    void frameDrawn();

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void attachOutput();
    void releaseGl();
    void sendSize();
    void copyPicture();

    QPointer<Player> _player;
    QPointer<VideoOutput> _output;
    QMetaObject::Connection _pictures;
    std::unique_ptr<QOpenGLTextureBlitter> _blitter;  // when framebuffers cannot be blitted
    unsigned _readFbo = 0;
    quint64 _shownOpen = 0;
    quint64 _drawnSerial = 0;
    quint64 _reportedOpen = 0;
};

}  // namespace tovalin
