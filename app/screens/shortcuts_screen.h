#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

namespace tovalin {

// One line of the keyboard shortcuts page.
struct ShortcutRow {
    QString keys;
    QString action;
};

// Every key the viewer answers, in the order the page lists them.
const QList<ShortcutRow>& viewerShortcuts();

// The "Keyboard shortcuts" page (key "shortcuts"): every key of the viewer
// in two columns over the dimmed viewer, with a Close button (key
// "shortcutsClose"). Escape, `?` or the button close it. Owner thread: UI.
class ShortcutsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsScreen(std::function<void()> onClose, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> _onClose;
};

}  // namespace tovalin
