#pragma once

#include "src/media_row.h"
#include "src/viewer/media_info.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

class QLabel;

namespace tovalin {

using InfoRows = QList<std::pair<QString, QString>>;

// What the overlay lists for `item`, shown `index` (0-based) of `count`:
// what the index knows at once, then the fields read from the file once
// `info` is there. A field that could not be read is left out. For videos
// `durationMs` and `frameSize` come from the player when it knows them.
InfoRows infoRows(const MediaItem& item, int index, int count, const std::optional<MediaInfo>& info,
                  std::optional<qint64> durationMs = std::nullopt, QSize frameSize = {});

// The translucent panel over the top left of the photo (key "infoOverlay";
// its text label "infoText"). It never takes input: clicks and drags reach
// the page below. Owner thread: UI.
class InfoOverlay : public QFrame {
    Q_OBJECT
public:
    explicit InfoOverlay(QWidget* parent);

    void setRows(const InfoRows& rows);
    const InfoRows& rows() const { return _rows; }
    // The value of the row named `name`, empty when there is none.
    QString value(const QString& name) const;
    // Top left of the parent, below `top` pixels.
    void place(int top);

private:
    QLabel* _text = nullptr;
    InfoRows _rows;
};

}  // namespace tovalin
