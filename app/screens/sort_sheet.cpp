/*
 * Lets the user edit a working copy of a sort specification in a panel at the bottom of a dimmed
 * overlay. Each control builds a new specification and passes it to _choose(), which stores it and
 * sets all controls from it, so the widgets never hold state of their own. Nothing is reported
 * until the sheet closes: Apply hands over the working copy, while Escape or a press on the scrim
 * hands over no value. Both ways meet in _close(), which reports once and schedules the sheet's
 * deletion.
 */
#include "screens/sort_sheet.h"

#include "src/ui/glyphs.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovalin {
namespace {

QString labelOf(SortField field) {
    switch (field) {
    case SortField::name: return QStringLiteral("Name");
    case SortField::taken: return QStringLiteral("Date taken");
    case SortField::modified: return QStringLiteral("Date modified");
    case SortField::created: return QStringLiteral("Date created");
    case SortField::size: return QStringLiteral("Size");
    case SortField::type: return QStringLiteral("Type");
    case SortField::folder: return QStringLiteral("Folder path");
    case SortField::random: return QStringLiteral("Random");
    }
    // Reached only by a value outside the listed fields, which gets an empty label.
    return QString();
}

constexpr int kMaxPanelWidth = 640;

}  // namespace

// The upper bound is exclusive, so seeds run from 0 to 1073741823 and are never negative.
std::int64_t SortSheet::randomSeed() { return std::int64_t(QRandomGenerator::global()->bounded(quint32(1) << 30)); }

SortSheet::SortSheet(const SortSpec& current, OnClosed onClosed, QWidget* parent, SeedSource newSeed)
    : QWidget(parent), _s(current), _onClosed(std::move(onClosed)), _newSeed(std::move(newSeed)) {
    setObjectName(QStringLiteral("sortSheet"));
    // With a default in place of an empty source, the shuffle handler can call it without a check.
    if (!_newSeed) _newSeed = &SortSheet::randomSeed;
    setFocusPolicy(Qt::StrongFocus);

    _panel = new QFrame(this);
    _panel->setObjectName(QStringLiteral("sortPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground, true);
    _panel->setStyleSheet(QStringLiteral(
        "#sortPanel { background: #2b2d31; border-top-left-radius: 16px; border-top-right-radius: 16px; }"
        "QLabel, QRadioButton { color: white; background: transparent; }"
        "QRadioButton { min-height: 44px; font-size: 15px; spacing: 16px; }"
        "QRadioButton::indicator { width: 16px; height: 16px; border-radius: 10px; border: 2px solid #c4c7c5; }"
        "QRadioButton::indicator:checked { border-color: #a8d2e6; background: qradialgradient(cx:0.5, cy:0.5,"
        "  radius:0.5, fx:0.5, fy:0.5, stop:0 #a8d2e6, stop:0.55 #a8d2e6, stop:0.6 transparent); }"
        "QPushButton[segment=\"true\"] { min-height: 36px; padding: 0 18px; border: 1px solid #8d9296;"
        "  color: white; background: transparent; border-radius: 0; }"
        "QPushButton[segment=\"true\"]:checked { background: #3e5563; }"
        "QPushButton#sortAscending { border-top-left-radius: 18px; border-bottom-left-radius: 18px; }"
        "QPushButton#sortDescending { border-top-right-radius: 18px; border-bottom-right-radius: 18px;"
        "  border-left: none; }"
        "QToolButton { border: none; background: transparent; border-radius: 20px; }"
        "QToolButton:hover { background: rgba(255, 255, 255, 0.08); }"));
    auto* outer = new QVBoxLayout(_panel);
    outer->setContentsMargins(0, 8, 0, 0);
    auto* scroll = new QScrollArea(_panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* body = new QWidget(scroll);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(24, 12, 24, 20);
    col->setSpacing(0);

    auto* title = new QLabel(QStringLiteral("Sort by"), body);
    title->setObjectName(QStringLiteral("sortTitle"));
    QFont tf = title->font();
    tf.setPixelSize(18);
    title->setFont(tf);
    col->addWidget(title);
    col->addSpacing(8);

    // A button group is exclusive by default, so checking one row unchecks the previous one.
    auto* group = new QButtonGroup(this);
    for (SortField field : kAllSortFields) {
        auto* row = new QRadioButton(labelOf(field), body);
        row->setObjectName(QStringLiteral("sort_") + sortFieldName(field));
        row->setCursor(Qt::PointingHandCursor);
        group->addButton(row);
        // The signal is clicked, not toggled: _sync() calls setChecked(), which emits toggled, and
        // listening to that would lead back into _choose().
        connect(row, &QRadioButton::clicked, this, [this, field] { _choose(_s.copyWith(field)); });
        col->addWidget(row);
        _rows.emplace_back(field, row);
    }
    col->addSpacing(12);

    auto* direction = new QHBoxLayout;
    direction->setSpacing(0);
    auto segment = [body](const QString& text, const char* key) {
        auto* b = new QPushButton(text, body);
        b->setObjectName(QString::fromLatin1(key));
        // The style sheet selects on this property. It is set before the button is first shown,
        // since Qt does not restyle a widget when a property changes later.
        b->setProperty("segment", true);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    _ascending = segment(QStringLiteral("Ascending"), "sortAscending");
    _descending = segment(QStringLiteral("Descending"), "sortDescending");
    // The two direction buttons are in no group. A click on the one already checked first unchecks
    // it, and the _sync() that follows checks it again.
    connect(_ascending, &QPushButton::clicked, this, [this] { _choose(_s.copyWith(std::nullopt, false)); });
    connect(_descending, &QPushButton::clicked, this, [this] { _choose(_s.copyWith(std::nullopt, true)); });
    direction->addWidget(_ascending);
    direction->addWidget(_descending);
    direction->addSpacing(12);
    _shuffle = new QToolButton(body);
    _shuffle->setObjectName(QStringLiteral("sortShuffle"));
    _shuffle->setIcon(glyphIcon(Glyph::shuffle, Qt::white));
    _shuffle->setIconSize(QSize(24, 24));
    _shuffle->setFixedSize(40, 40);
    _shuffle->setToolTip(QStringLiteral("Shuffle again"));
    _shuffle->setAccessibleName(QStringLiteral("Shuffle again"));
    _shuffle->setCursor(Qt::PointingHandCursor);
    // The seed is drawn at the click, so each press asks the source for a new one; field and
    // direction are passed as absent.
    connect(_shuffle, &QToolButton::clicked, this,
            [this] { _choose(_s.copyWith(std::nullopt, std::nullopt, _newSeed())); });
    direction->addWidget(_shuffle);
    direction->addStretch(1);
    col->addLayout(direction);
    col->addSpacing(20);

    auto* apply = new QPushButton(QStringLiteral("Apply"), body);
    apply->setObjectName(QStringLiteral("sortApply"));
    apply->setProperty("filled", true);
    apply->setCursor(Qt::PointingHandCursor);
    connect(apply, &QPushButton::clicked, this, [this] { _close(_s); });
    col->addWidget(apply);

    scroll->setWidget(body);
    _body = body;
    outer->addWidget(scroll);
    // With no focus on the controls, a click leaves it on the sheet, whose key handler closes on
    // Escape and swallows the rest. This must run after the last control is added to the body.
    for (QWidget* w : body->findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
    _sync();

    // The parent is used without a check and must not be null. Watching it keeps the overlay the
    // size of the parent: its resize sets the sheet's geometry, and the sheet's own resize places
    // the panel.
    parent->installEventFilter(this);
    _panel->installEventFilter(this);
    setGeometry(parent->rect());
    show();
    raise();
    setFocus();
}

void SortSheet::_choose(const SortSpec& next) {
    _s = next;
    _sync();
}

void SortSheet::_sync() {
    // Qt refuses to uncheck the checked button of an exclusive group, so a call with false on the
    // old row may do nothing; checking the new row is what clears it.
    for (auto& [field, row] : _rows) row->setChecked(field == _s.field);
    _ascending->setChecked(!_s.descending);
    _descending->setChecked(_s.descending);
    // The seed matters only to the random order, so the button is hidden for other fields.
    _shuffle->setVisible(_s.field == SortField::random);
}

void SortSheet::dismiss() { _close(std::nullopt); }

void SortSheet::_close(std::optional<SortSpec> result) {
    // The flag is set before the callback runs, so a second close, even one made from inside the
    // callback, reports nothing.
    if (_closed) return;
    _closed = true;
    hide();
    // Deletion waits for the event loop, because this can run inside a click handler of one of the
    // sheet's own children.
    deleteLater();
    if (_onClosed) _onClosed(std::move(result));
}

void SortSheet::_place() {
    const int w = std::min(width(), kMaxPanelWidth);
    // The 8 is the top margin of the panel's outer layout, which the body's size hint does not
    // include.
    const int wanted = _body->sizeHint().height() + 8;
    // Within the window, leaving a strip of scrim above; the list scrolls.
    const int h = std::min(wanted, std::max(120, height() - 48));
    // In a 1000 by 400 window with 600 wanted, the panel is 640 by 352 at x 180, y 48. Below a
    // height of 168 the minimum of 120 applies and the strip above shrinks.
    _panel->setGeometry((width() - w) / 2, height() - h, w, h);
}

void SortSheet::resizeEvent(QResizeEvent*) { _place(); }

bool SortSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // A press inside the panel that no control took must not reach the scrim.
    if (watched == _panel && event->type() == QEvent::MouseButtonPress) return true;
    // The parent's resize is only observed, so the parent still handles it.
    return false;
}

void SortSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 138));
}

void SortSheet::mousePressEvent(QMouseEvent* event) {
    // Presses inside the panel stop there; what reaches here is the scrim.
    event->accept();
    dismiss();
}

void SortSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) dismiss();
    // The sheet is modal: no key reaches the viewer behind it.
    event->accept();
}

}  // namespace tovalin
