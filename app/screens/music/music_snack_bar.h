#pragma once

#include <QFrame>

class QLabel;

namespace tovalin {

class Scheduler;

// A short message at the bottom of the music screen, shown for 2 seconds. A
// new message replaces the one on screen and starts its own 2 seconds.
// Owner thread: UI.
class MusicSnackBar : public QFrame {
    Q_OBJECT
public:
    static constexpr qint64 kShownMs = 2000;

    MusicSnackBar(Scheduler& scheduler, QWidget* parent);
    ~MusicSnackBar() override;

    void showMessage(const QString& text);
    QString text() const;

    // Places the bar centred above `bottom` (parent coordinates).
    void place(int bottom);

private:
    Scheduler& _scheduler;
    QLabel* _label = nullptr;
    quint64 _timer = 0;
    int _bottom = 0;
};

}  // namespace tovalin
