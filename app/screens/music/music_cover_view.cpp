/*
 * Shows a picture that is decoded away from the UI thread. setArt() clears the old picture, starts
 * a decode on a worker and takes the result back on the UI thread, where a generation counter
 * decides whether it is still wanted. paintEvent() draws whatever is held at that moment, so the
 * placeholder stands in while a decode runs.
 */
#include "screens/music/music_cover_view.h"
#include "src/platform/ui_thread.h"

#include "src/ui/glyphs.h"
#include "theme.h"

#include <QFutureWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QtConcurrent>

namespace tovalin {
namespace {

// Large enough for the biggest square the screen shows at twice the pixel
// density; the reader downscales big JPEGs while decoding.
constexpr int kMaxSide = 960;

QImage decodeCover(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The size is read ahead of the pixels because the scaled size must be set before read().
    // Expanding brings the shorter side to the limit: 3000 x 2000 decodes to 1440 x 960. A file
    // that cannot be read ends as a null image.
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > kMaxSide)
        reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatioByExpanding));
    return reader.read();
}

}  // namespace

MusicCoverView::MusicCoverView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("nowArt"));
    // The corners outside the rounded clip are not painted, so Qt must still prepare the
    // background beneath.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void MusicCoverView::setArt(const std::optional<QString>& uri) {
    if (uri == _uri) return;
    _uri = uri;
    _image = QImage();
    // Counted up before the return for no URI, so that removing the cover also voids a decode
    // still running.
    const int generation = ++_generation;
    update();
    if (!uri) return;
    const QString path = QUrl(*uri).toLocalFile();
    continueOnUi(QtConcurrent::run([path] { return decodeCover(path); }), this, [this, generation](const QImage& image) {
        if (generation != _generation) return;
        _image = image;
        update();
        Q_EMIT loaded();
    });
}

void MusicCoverView::paintEvent(QPaintEvent*) {
    const ColorScheme& s = appScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF square = rect();
    QPainterPath clip;
    clip.addRoundedRect(square, 16, 16);
    p.setClipPath(clip);
    if (_image.isNull()) {
        p.fillRect(square, s.surfaceContainerHigh);
        // The note takes 42% of the width: 168 pixels in a 400 pixel square.
        const double side = square.width() * 0.42;
        paintGlyph(p, QRectF(square.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                        Glyph::musicNote, s.onSurfaceVariant);
        return;
    }
    // Fill the square: scale to cover it and crop the overflow evenly.
    const QSizeF scaled = QSizeF(_image.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
    // A 1440 x 960 picture in a 400 pixel square scales to 600 x 400 and starts at x = -100, so
    // the clip cuts 100 pixels from each side.
    const QRectF target(square.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
    p.drawImage(target, _image);
}

}  // namespace tovalin
