/*
 * Turns what is known about a media file into name and value rows and shows them in a panel over
 * the page. infoRows builds the list in display order and works in two stages: without `info` it
 * ends after the index's fields, with it the fields read from the file follow. InfoOverlay keeps
 * the last rows it was given, renders them as an HTML table in a single label, and answers value()
 * from the kept rows rather than from the label.
 */
#include "src/viewer/info_overlay.h"

#include "src/platform/ui_thread.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace tovalin {
namespace {

// SI units count in thousands, so 1500000 bytes reads "1.5 MB"; the C locale keeps the decimal
// point whatever the system language.
QString sizeText(qint64 bytes) { return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat); }

QString durationText(qint64 ms) {
    // Part seconds are dropped: 3725999 ms is 3725 s and reads "1:02:05", while 65000 ms reads
    // "1:05". The hours appear only from 3600 s on.
    const qint64 s = ms / 1000;
    if (s >= 3600) return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString sourceText(MediaInfo::DateSource source) {
    switch (source) {
    case MediaInfo::DateSource::exif: return QStringLiteral("EXIF");
    case MediaInfo::DateSource::movieHeader: return QStringLiteral("movie header");
    case MediaInfo::DateSource::fileTime: return QStringLiteral("file time");
    }
    return {};
}

}  // namespace

InfoRows infoRows(const MediaItem& item, int index, int count, const std::optional<MediaInfo>& info,
                  std::optional<qint64> durationMs, QSize frameSize) {
    InfoRows rows;
    // Skips a row whose value is empty, so the calls below can pass a field that could not be read
    // without testing it first.
    const auto add = [&rows](const char* name, const QString& value) {
        if (!value.isEmpty()) rows.append({QString::fromLatin1(name), value});
    };
    add("File", item.name);
    add("Position", QStringLiteral("%1 / %2").arg(index + 1).arg(count));
    add("Folder", item.folder.isEmpty() ? QStringLiteral("(top folder)") : item.folder);
    if (info && !info->pixelSize.isEmpty())
        add("Pixels", QStringLiteral("%1 \u00d7 %2").arg(info->pixelSize.width()).arg(info->pixelSize.height()));
    // The size read together with the info wins; the item's own size stands in until the info is
    // there, or when the file could not be opened.
    add("File size", sizeText(info && info->readable ? info->fileSize : item.size));
    if (!info) return rows;
    if (!info->readable) {
        add("Note", QStringLiteral("The file can't be read now."));
        return rows;
    }
    if (info->takenMs) {
        // Shown in UTC with the zone named: an EXIF time is read as this
        // machine's local time, so it converts back exactly.
        const QDateTime taken = QDateTime::fromMSecsSinceEpoch(*info->takenMs).toLocalTime();
        add("Taken", taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("  (") +
                         sourceText(info->dateSource) + QLatin1Char(')'));
    }
    // Models usually repeat the maker's name ("Canon" / "Canon EOS 40D",
    // "NIKON CORPORATION" / "NIKON D70"): the maker is then not said twice.
    const QString maker = info->make.section(QLatin1Char(' '), 0, 0);
    // A maker "Canon" with a model "EOS 40D" is joined to "Canon EOS 40D"; a model that already
    // starts with the maker's first word, in upper or lower case, stands alone.
    QString camera = info->make;
    if (!info->model.isEmpty())
        camera = camera.isEmpty() || info->model.startsWith(maker, Qt::CaseInsensitive)
                     ? info->model
                     : camera + QLatin1Char(' ') + info->model;
    add("Camera", camera);
    add("Lens", info->lens);
    add("Exposure", info->exposure);
    add("Aperture", info->fNumber);
    // Cuts the four characters "ISO " that readMediaInfo puts in front, since the row's name
    // already says them: "ISO 200" shows as "200".
    add("ISO", info->iso.isEmpty() ? QString() : info->iso.mid(4));
    add("Focal length", info->focalLength);
    // The sources rank differently: for the duration the caller's value wins over the file's,
    // while for the frame size below the file's value wins and the caller's fills in.
    if (!durationMs) durationMs = info->durationMs;
    if (durationMs && *durationMs > 0) add("Duration", durationText(*durationMs));
    add("Codec", info->codec);
    const QSize frame = info->frameSize.isEmpty() ? frameSize : info->frameSize;
    if (!frame.isEmpty()) add("Frame size", QStringLiteral("%1 \u00d7 %2").arg(frame.width()).arg(frame.height()));
    return rows;
}

InfoOverlay::InfoOverlay(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("infoOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setStyleSheet(QStringLiteral("#infoOverlay { background: rgba(0, 0, 0, 150); border-radius: 8px; }"
                                 "QLabel { color: rgba(255, 255, 255, 230); }"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 10, 14, 10);
    _text = new QLabel(this);
    _text->setObjectName(QStringLiteral("infoText"));
    _text->setTextFormat(Qt::RichText);
    col->addWidget(_text);
}

void InfoOverlay::setRows(const InfoRows& rows) {
    assertOwnerThread(this);
    // Unchanged rows leave the label alone, which spares a new rich-text layout on repeated calls.
    if (rows == _rows) return;
    _rows = rows;
    QString html = QStringLiteral("<table cellspacing='0' cellpadding='1'>");
    // Both texts are escaped because the label parses rich text: a file named "a<b>.jpg" would
    // otherwise lose part of its name to a tag.
    for (const auto& [name, value] : rows)
        html += QStringLiteral("<tr><td style='color: rgba(255,255,255,150); padding-right: 12px'>%1</td><td>%2</td></tr>")
                    .arg(name.toHtmlEscaped(), value.toHtmlEscaped());
    html += QStringLiteral("</table>");
    _text->setText(html);
    adjustSize();
}

QString InfoOverlay::value(const QString& name) const {
    for (const auto& [n, v] : _rows)
        if (n == name) return v;
    return {};
}

void InfoOverlay::place(int top) {
    // The size must follow the current text before the panel is placed; raise() then puts it above
    // the parent's other children, including those created after it.
    adjustSize();
    move(12, top + 12);
    raise();
}

}  // namespace tovalin
