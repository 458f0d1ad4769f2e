#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

namespace tovalin {

// The current track's cover: a square with soft corners showing the picture
// at a "file:" URI, filling the square, or a placeholder with a large note
// when there is none or it cannot be read. The picture is decoded on a worker;
// a late result for another URI is dropped. Owner thread: UI.
class MusicCoverView : public QWidget {
    Q_OBJECT
public:
    explicit MusicCoverView(QWidget* parent = nullptr);

    // None shows the placeholder. The same URI again does nothing.
    void setArt(const std::optional<QString>& uri);
    const std::optional<QString>& art() const { return _uri; }
    bool showsPicture() const { return !_image.isNull(); }

    // Emitted when a decode finished (picture or failure), for tests.
Q_SIGNALS:
    void loaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> _uri;
    QImage _image;
    int _generation = 0;
};

}  // namespace tovalin
