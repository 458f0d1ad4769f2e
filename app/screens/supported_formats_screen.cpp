/*
 * Turns the format table into a scrolling list when the screen is constructed and does not rebuild
 * it later. The table is walked once for photos and once for videos, so its own order is kept
 * within each section. Each row's subtitle is put together from the format's extensions and a note
 * that can depend on the target system. The header's back button and Escape both end in the same
 * close callback, which may be empty.
 */
#include "screens/supported_formats_screen.h"

#include "screens/page_header.h"


#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tovalin {

// Settled at compile time. Any system that is neither Windows nor Android reports "linux".
QString currentTargetOs() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_ANDROID)
    return QStringLiteral("android");
#else
    return QStringLiteral("linux");
#endif
}

// Built during static initialisation, so static initialisers in other source files must not read
// it: the order between files is not fixed.
const QString SupportedFormatsScreen::kEverythingElse = QStringLiteral(
    "Other image and video types (for example .psd, .svg, .cr3, .wmv, .3gp) are listed and shown as "
    "\"Unsupported format\". Non-media files (documents, text, etc.) and hidden files are skipped.");

// The extensions "jpg" and "jpeg" become ".jpg  .jpeg" on the first line, and the note goes on the
// second. An empty part is left out, so no blank line appears.
QString SupportedFormatsScreen::subtitleFor(const FormatInfo& format, const QString& targetOs) {
    QStringList dotted;
    for (const QString& e : format.extensions) dotted << QLatin1Char('.') + e;
    QStringList lines;
    const QString exts = dotted.join(QStringLiteral("  "));
    if (!exts.isEmpty()) lines << exts;
    // The Windows text replaces the table's note rather than adding to it. The test looks at the
    // `targetOs` argument, not at the system of the build, so either wording can be produced
    // anywhere.
    const QString note = format.decoder == Decoder::platformImage && targetOs == QLatin1String("windows")
                             ? QStringLiteral("Not yet on Windows (coming with libheif)")
                             : format.note;
    if (!note.isEmpty()) lines << note;
    return lines.join(QLatin1Char('\n'));
}

namespace {

QWidget* header(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("section"));
    QFont f = l->font();
    f.setBold(true);
    f.setPixelSize(15);
    l->setFont(f);
    l->setContentsMargins(16, 20, 16, 6);
    return l;
}

QWidget* row(const QString& title, const QString& subtitle, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("formatRow"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(16, 8, 24, 8);
    col->setSpacing(2);
    auto* t = new QLabel(title, w);
    t->setObjectName(QStringLiteral("rowTitle"));
    QFont tf = t->font();
    tf.setPixelSize(16);
    t->setFont(tf);
    col->addWidget(t);
    auto* s = new QLabel(subtitle, w);
    s->setObjectName(QStringLiteral("rowSubtitle"));
    s->setWordWrap(true);
    // Plain text keeps the line break between extensions and note, and shows any markup characters
    // as they are.
    s->setTextFormat(Qt::PlainText);
    QFont sf = s->font();
    sf.setPixelSize(13);
    s->setFont(sf);
    QPalette pal = s->palette();
    // Dims the palette's own text colour to 70 percent instead of setting a fixed grey, so the
    // subtitle suits both light and dark palettes.
    QColor dim = pal.color(QPalette::WindowText);
    dim.setAlphaF(0.7f);
    pal.setColor(QPalette::WindowText, dim);
    s->setPalette(pal);
    col->addWidget(s);
    return w;
}

}  // namespace

SupportedFormatsScreen::SupportedFormatsScreen(std::function<void()> onClose, const QString& targetOs,
                                               QWidget* parent)
    : QWidget(parent), _onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("supportedFormats"));
    // Allows the screen to hold the keyboard focus, which Escape needs to reach `keyPressEvent`.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = makePageHeader(QStringLiteral("Supported formats"), this, [this] {
        if (_onClose) _onClose();
    });
    outer->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("formatList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 16);
    col->setSpacing(0);
    for (MediaKind kind : {MediaKind::image, MediaKind::video}) {
        col->addWidget(header(kind == MediaKind::image ? QStringLiteral("Photos") : QStringLiteral("Videos"), list));
        for (const FormatInfo& f : formatTable())
            if (f.kind == kind) col->addWidget(row(f.label, subtitleFor(f, targetOs), list));
    }
    col->addWidget(row(QStringLiteral("Everything else"), kEverythingElse, list));
    // Takes up the spare height, so a short list stays together at the top.
    col->addStretch(1);
    scroll->setWidget(list);
    outer->addWidget(scroll, 1);
}

void SupportedFormatsScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && _onClose) {
        _onClose();
        return;
    }
    // Other keys, and Escape when there is no callback, get the default handling, which lets the
    // parent widget see them.
    QWidget::keyPressEvent(event);
}

}  // namespace tovalin
