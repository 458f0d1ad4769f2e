/*
 * Lists the native components with their versions and shows their licence texts on a stack of
 * pages. A row leads from its table entry through loadLicenceText to a page with the unaltered
 * text, while the toolkit page reads the registry, whose sources run each time it is read.
 * registerNativeLicences has to run before that page is opened, or the components are absent from
 * it. Each page's header calls back(), which removes the top page until the list is left and then
 * emits closed.
 */
#include "screens/licences_screen.h"

#include "screens/page_header.h"
#include "screens/supported_formats_screen.h"
#include "src/native/libheif.h"
#include "src/ui/glyphs.h"

#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <functional>
#include <mutex>

// The texts live in a static part of the library: a reference keeps their
// resource object linked in.
static void initLicenceResources() { Q_INIT_RESOURCE(licences_screen); }

namespace tovalin {

namespace {

// Shown instead of a version number for what comes inside the playback
// engine's library as this system ships it.
const QString& engineBuild() {
    // Static, so the returned reference stays valid for the whole run.
    static const QString text = QStringLiteral("as built into the system's libmpv");
    return text;
}

// These numbers are written by hand and have to be changed along with the libraries they describe.
// Systems other than the two named give none.
std::optional<QString> fallbackVersion(const QString& os, const QString& which) {
    if (os == QLatin1String("android")) {
        if (which == QLatin1String("libheif")) return QStringLiteral("1.20.2");
        if (which == QLatin1String("libde265")) return QStringLiteral("1.0.16");
        if (which == QLatin1String("dav1d")) return engineBuild() + QStringLiteral(" (inside libmpv)");
    } else if (os == QLatin1String("windows")) {
        if (which == QLatin1String("libheif")) return QStringLiteral("1.23.7");
        if (which == QLatin1String("libde265")) return QStringLiteral("1.1.3");
        if (which == QLatin1String("dav1d")) return QStringLiteral("1.5.5");
    }
    return std::nullopt;
}

// Splits at blank lines, including those holding only spaces, and folds the line breaks inside a
// paragraph: "A\nb\n \nC" becomes "A b" and "C". The labels can then wrap to their own width, at
// the cost of the file's indentation.
QStringList paragraphsOf(const QString& text) {
    QStringList out;
    for (const QString& block : text.split(QRegularExpression(QStringLiteral("\\n\\s*\\n")), Qt::SkipEmptyParts)) {
        const QString p = block.simplified();
        if (!p.isEmpty()) out << p;
    }
    return out;
}

using LicenceSource = std::function<std::vector<LicenceEntry>()>;

// A static inside the function is built on first use, so registration does not depend on the order
// in which globals are initialised.
std::vector<LicenceSource>& registry() {
    static std::vector<LicenceSource> sources;
    return sources;
}

// A tappable row of the list: a title and a subtitle, optionally a chevron.
class Row : public QFrame {
public:
    Row(const QString& title, const QString& subtitle, std::function<void()> onTap, bool chevron, QWidget* parent)
        : QFrame(parent), _onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        // Lets a row take focus by Tab as well as by click; without focus the key handling below
        // would not be reached.
        setFocusPolicy(Qt::StrongFocus);
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(16, 10, 16, 10);
        auto* v = new QVBoxLayout;
        v->setSpacing(4);
        auto* t = new QLabel(title, this);
        t->setObjectName(QStringLiteral("rowTitle"));
        QFont f = t->font();
        f.setBold(true);
        t->setFont(f);
        auto* s = new QLabel(subtitle, this);
        s->setObjectName(QStringLiteral("rowSubtitle"));
        s->setWordWrap(true);
        v->addWidget(t);
        v->addWidget(s);
        // The stretch gives the texts all spare width and pushes the chevron to the right edge.
        h->addLayout(v, 1);
        if (chevron) {
            auto* c = new QLabel(this);
            // Drawn for the screen's pixel ratio to stay sharp. The colour is read once, when the
            // row is built.
            c->setPixmap(glyphPixmap(Glyph::chevronRight, 24, palette().color(QPalette::WindowText), devicePixelRatioF()));
            h->addWidget(c);
        }
    }
    void tap() {
        if (_onTap) _onTap();
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The row under the press also receives the release, so dragging off it before letting go
        // cancels the tap.
        if (rect().contains(e->position().toPoint())) tap();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) return tap();
        // The base class leaves the key unhandled, so Escape climbs to the screen and goes back.
        QFrame::keyPressEvent(e);
    }

private:
    std::function<void()> _onTap;
};

QScrollArea* scrolling(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so long labels wrap instead of scrolling sideways.
    // setWidget also takes ownership, which is why callers create the content without a parent.
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    return scroll;
}

}  // namespace

const std::vector<LicenceComponent>& licenceComponents() {
    // The second column is either a text to show or one of the three keys versionFor compares
    // exactly; a misspelt key would be shown as it stands. The fifth has to name an existing
    // resource, or the row opens nothing and the registry leaves the component out.
    static const std::vector<LicenceComponent> table = {
        {QStringLiteral("FFmpeg"), QStringLiteral("n6.0"), QStringLiteral("LGPL-3.0-or-later"),
         QStringLiteral("Video and audio decoding (inside libmpv)"), QStringLiteral("LGPL-3.0.txt"), true},
        {QStringLiteral("mpv (libmpv)"), engineBuild(), QStringLiteral("LGPL-2.1-or-later"),
         QStringLiteral("Video playback engine"), QStringLiteral("LGPL-2.1.txt"), true},
        {QStringLiteral("libheif"), QStringLiteral("libheif"), QStringLiteral("LGPL-3.0"),
         QStringLiteral("HEIC/HEIF decoding when the system decoder can't"), QStringLiteral("LGPL-3.0.txt"), true},
        {QStringLiteral("libde265"), QStringLiteral("libde265"), QStringLiteral("LGPL-3.0"),
         QStringLiteral("HEVC decoding for libheif"), QStringLiteral("LGPL-3.0.txt"), true},
        {QStringLiteral("dav1d"), QStringLiteral("dav1d"), QStringLiteral("BSD-2-Clause"),
         QStringLiteral("AV1 decoding: video (inside libmpv); AVIF stills on Windows (dav1d.dll + heif-dav1d.dll)"),
         QStringLiteral("dav1d-BSD-2-Clause.txt"), false},
        {QStringLiteral("FriBidi"), engineBuild(), QStringLiteral("LGPL-2.1-or-later"),
         QStringLiteral("Subtitle text layout (inside libmpv)"), QStringLiteral("LGPL-2.1.txt"), true},
        {QStringLiteral("Mbed TLS"), engineBuild(), QStringLiteral("Apache-2.0"),
         QStringLiteral("TLS for network streams (inside libmpv)"), QStringLiteral("Apache-2.0.txt"), false},
    };
    return table;
}

// Whatever is not one of the first two keys is answered as dav1d, so pass only the three keys.
std::optional<QString> runtimeVersion(const QString& which) {
    if (which == QLatin1String("libheif")) {
        const LibHeif* heif = LibHeif::instance();
        // Without a loaded library there is nothing to ask, and versionFor goes on to its
        // fallback.
        if (!heif) return std::nullopt;
        return heif->version();
    }
    if (which == QLatin1String("libde265")) return LibHeif::de265Version();
    return LibHeif::dav1dVersion();
}

QString versionFor(const LicenceComponent& c) {
    const QString& v = c.version;
    // Fixed texts leave here, so "n6.0" for FFmpeg loads no library.
    if (v != QLatin1String("libheif") && v != QLatin1String("libde265") && v != QLatin1String("dav1d")) return v;
    if (std::optional<QString> reported = runtimeVersion(v)) return *reported;
    // With libheif silent, "windows" gives "1.23.7", while a system without an entry gives the
    // closing text.
    return fallbackVersion(currentTargetOs(), v).value_or(QStringLiteral("not bundled on this platform"));
}

std::optional<QString> loadLicenceText(const QString& file) {
    // Has to come before the file is opened, since the path is found only once the resources are
    // registered. The helper stands outside the namespace because Q_INIT_RESOURCE does not work
    // within one.
    initLicenceResources();
    QFile f(QStringLiteral(":/assets/licenses/") + file);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(f.readAll());
}

void registerNativeLicences() {
    static std::once_flag once;
    // A second registration would list every component twice.
    std::call_once(once, [] {
        // Stores the function without running it, so start-up reads no licence file.
        registry().push_back([] {
            std::vector<LicenceEntry> entries;
            for (const LicenceComponent& c : licenceComponents())
                if (std::optional<QString> text = loadLicenceText(c.file))
                    entries.push_back(LicenceEntry{{c.name}, paragraphsOf(*text)});
            return entries;
        });
    });
}

std::vector<LicenceEntry> registeredLicences() {
    std::vector<LicenceEntry> all;
    // Each source returns a fresh vector that lives for the loop, so its entries can be moved out
    // instead of copied.
    for (const LicenceSource& source : registry())
        for (LicenceEntry& e : source()) all.push_back(std::move(e));
    return all;
}

LicencesScreen::LicencesScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("licencesScreen"));
    setFocusPolicy(Qt::StrongFocus);
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    // The list is the bottom page; back() never removes it.
    _push(_page(QStringLiteral("Licences"), _listPage()));
}

QWidget* LicencesScreen::_page(const QString& title, QWidget* body) {
    auto* page = new QWidget(this);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The header calls the same back() as the Escape key, so both follow the same path.
    auto* bar = makePageHeader(title, page, [this] { back(); });
    outer->addWidget(bar);
    outer->addWidget(body, 1);
    return page;
}

QWidget* LicencesScreen::_listPage() {
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 8, 0, 16);
    col->setSpacing(0);

    auto* intro = new QLabel(
        QStringLiteral("Tovalin Player uses these open-source components. The LGPL libraries are shipped unmodified as "
                       "separate shared libraries (.so on Android, .dll on Windows) and can be replaced with your own "
                       "builds."),
        content);
    intro->setObjectName(QStringLiteral("intro"));
    intro->setWordWrap(true);
    intro->setContentsMargins(16, 8, 16, 8);
    col->addWidget(intro);

    for (const LicenceComponent& c : licenceComponents()) {
        // The callback keeps its own copy of the component. Its result is dropped, so a text that
        // fails to load leaves the list as it is. The version is worked out here, while the page
        // is being built.
        auto* row = new Row(c.name + QStringLiteral("  \u00B7  ") + c.licence,
                            c.role + QStringLiteral("\nVersion: ") + versionFor(c),
                            [this, c] { (void)_showText(c); }, false, content);
        row->setObjectName(QStringLiteral("licence:") + c.name);
        col->addWidget(row);
    }
    auto* toolkit = new Row(QStringLiteral("Qt and other libraries"),
                            QStringLiteral("Licences of the Qt toolkit and the libraries it brings, and of libmpv, "
                                           "SQLite, libtiff, the EXIF reader and others"),
                            [this] { _showToolkitLicences(); }, true, content);
    toolkit->setObjectName(QStringLiteral("toolkitLicences"));
    col->addWidget(toolkit);

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setObjectName(QStringLiteral("divider"));
    col->addWidget(divider);

    auto* offer = new QLabel(
        QStringLiteral("Source offer: the complete corresponding source code for the LGPL components above (FFmpeg, "
                       "mpv, libheif, libde265, FriBidi), including the build scripts we used, is available at "
                       "https://tovalinworks.example/source for at least three years from the date you received this "
                       "app."),
        content);
    offer->setObjectName(QStringLiteral("sourceOffer"));
    offer->setWordWrap(true);
    // Selectable, so that the address can be copied.
    offer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    offer->setContentsMargins(16, 12, 16, 8);
    col->addWidget(offer);
    // Takes up the spare height, which keeps the rows together at the top of a tall window.
    col->addStretch(1);
    return scrolling(content, this);
}

bool LicencesScreen::_showText(const LicenceComponent& component) {
    const std::optional<QString> text = loadLicenceText(component.file);
    // The text may arrive after the screen was left.
    if (!text || !isVisible()) return false;
    // Has no parent yet; the holder's layout adopts it, and the page in turn adopts the holder.
    auto* body = new QPlainTextEdit;
    body->setObjectName(QStringLiteral("licenceText"));
    body->setReadOnly(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A fixed-width font keeps the file's own columns and indentation, which this page shows
    // unfolded.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    body->setFont(mono);
    body->setFrameShape(QFrame::NoFrame);
    body->setPlainText(*text);
    // Exists only to put a margin around the text; the title bar above stays full width.
    auto* holder = new QWidget;
    auto* l = new QVBoxLayout(holder);
    l->setContentsMargins(16, 16, 16, 16);
    l->addWidget(body);
    _push(_page(component.name + QStringLiteral(" \u00B7 ") + component.licence, holder));
    return true;
}

void LicencesScreen::_showToolkitLicences() {
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(12);
    auto* aboutQt = new QPushButton(QStringLiteral("Qt's licence and version"), content);
    aboutQt->setObjectName(QStringLiteral("aboutQt"));
    connect(aboutQt, &QPushButton::clicked, this, [this] { QMessageBox::aboutQt(this); });
    col->addWidget(aboutQt, 0, Qt::AlignLeft);
    // The texts are read anew at each opening, as nothing is cached between visits.
    for (const LicenceEntry& e : registeredLicences()) {
        auto* heading = new QLabel(e.packages.join(QStringLiteral(", ")), content);
        heading->setObjectName(QStringLiteral("package"));
        QFont f = heading->font();
        f.setBold(true);
        heading->setFont(f);
        col->addWidget(heading);
        // Puts back the blank lines at which paragraphsOf split the text.
        auto* text = new QLabel(e.paragraphs.join(QStringLiteral("\n\n")), content);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        col->addWidget(text);
    }
    col->addStretch(1);
    _push(_page(QStringLiteral("Licences of Qt and other libraries"), scrolling(content, this)));
}

// The pages beneath stay alive but hidden, so going back finds the list where it was scrolled to.
void LicencesScreen::_push(QWidget* page) {
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
}

void LicencesScreen::back() {
    // With the list alone nothing is removed; whoever opened the screen has to react to closed.
    if (_stack->count() <= 1) {
        Q_EMIT closed();
        return;
    }
    QWidget* top = _stack->currentWidget();
    _stack->removeWidget(top);
    // removeWidget does not delete. Deletion waits for the event loop because this call may come
    // from a button on that very page, which must outlive its own click.
    top->deleteLater();
    // Shows the topmost remaining page: with two pages the count is now 1 and index 0 is the list.
    _stack->setCurrentIndex(_stack->count() - 1);
}

QWidget* LicencesScreen::currentPage() const { return _stack->currentWidget(); }

int LicencesScreen::pageCount() const { return _stack->count(); }

void LicencesScreen::keyPressEvent(QKeyEvent* event) {
    // Key_Back is what Android's back button sends.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) return back();
    QWidget::keyPressEvent(event);
}

}  // namespace tovalin
