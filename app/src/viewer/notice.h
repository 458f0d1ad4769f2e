#pragma once

#include "src/platform/scheduler.h"

#include <QFrame>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

namespace tovalin {

// A short notice at the bottom centre of its parent (key "notice"): one line
// of text and at most one button (key "noticeButton"). It stays kShowMs, or
// until another notice replaces it; pressing the button runs its action and
// closes the notice. Owner thread: UI.
class Notice : public QFrame {
    Q_OBJECT
public:
    static constexpr qint64 kShowMs = 4000;

    explicit Notice(QWidget* parent, Scheduler& scheduler = defaultScheduler());
    ~Notice() override;

    // Replaces what is shown; an empty `buttonText` shows no button.
    void show(const QString& text, const QString& buttonText = {}, std::function<void()> action = {});
    void dismiss();
    QString text() const;
    bool showing() const { return isVisible(); }
    // Keeps it at the bottom centre of the parent; the parent calls it on resize.
    void place();

private:
    Scheduler& _scheduler;
    QLabel* _label = nullptr;
    QPushButton* _button = nullptr;
    std::function<void()> _action;
    Scheduler::TimerId _timer = 0;
};

}  // namespace tovalin
