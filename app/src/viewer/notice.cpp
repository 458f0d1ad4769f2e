/*
 * Shows one line of text with an optional button over the parent and hides it again after a fixed
 * time. A single timer and a single stored action belong to whatever is shown now, so each new
 * show() replaces both. Time-out and button press both end in dismiss(), which clears that state.
 */
#include "src/viewer/notice.h"

#include "src/platform/ui_thread.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tovalin {

Notice::Notice(QWidget* parent, Scheduler& scheduler) : QFrame(parent), _scheduler(scheduler) {
    setObjectName(QStringLiteral("notice"));
    setStyleSheet(QStringLiteral("#notice { background: rgba(40, 40, 40, 235); border-radius: 8px; }"
                                 "QLabel { color: white; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(12);
    _label = new QLabel(this);
    _label->setObjectName(QStringLiteral("noticeText"));
    _label->setWordWrap(true);
    row->addWidget(_label, 1);
    _button = new QPushButton(this);
    _button->setObjectName(QStringLiteral("noticeButton"));
    _button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(_button);
    connect(_button, &QPushButton::clicked, this, [this] {
        // dismiss() clears the stored action, so a copy is taken first. Closing before running it
        // lets the action show a new notice that stays up.
        const std::function<void()> action = _action;
        dismiss();
        if (action) action();
    });
    // Otherwise an empty notice would appear together with its parent.
    hide();
}

// The pending callback holds this pointer, so it must not outlive the notice.
Notice::~Notice() { _scheduler.cancel(_timer); }

void Notice::show(const QString& text, const QString& buttonText, std::function<void()> action) {
    assertOwnerThread(this);
    _label->setText(text);
    _button->setText(buttonText);
    _button->setVisible(!buttonText.isEmpty());
    _action = std::move(action);
    // Without this the earlier deadline would close the new text: replaced after 3000 ms, a notice
    // stays until 7000 ms.
    _scheduler.cancel(_timer);
    _timer = _scheduler.after(kShowMs, [this] {
        _timer = 0;
        dismiss();
    });
    place();
    QFrame::show();
    raise();
}

void Notice::dismiss() {
    assertOwnerThread(this);
    _scheduler.cancel(_timer);
    _timer = 0;
    _action = nullptr;
    hide();
}

QString Notice::text() const { return isVisible() ? _label->text() : QString(); }

void Notice::place() {
    const QWidget* p = parentWidget();
    if (!p) return;
    // A parent 400 px wide gives 368, one of 1000 px gives 560.
    const int width = std::min(560, std::max(200, p->width() - 32));
    adjustSize();
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((p->width() - width) / 2, p->height() - height - 48, width, height);
}

}  // namespace tovalin
