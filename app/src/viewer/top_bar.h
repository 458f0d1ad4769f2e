#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace tovalin {

// The viewer's top bar over a scrim that fades from 80 % black to nothing:
// the position line (key "position"), the folder and status line (key
// "status"), the sort button (key "sortButton", tooltip "Sort (S)") and the
// menu button (key "menuButton"). Both lines are cut with an ellipsis.
// Owner thread: UI.
class TopBar : public QWidget {
    Q_OBJECT
public:
    explicit TopBar(QWidget* parent = nullptr);

    void setLines(const QString& position, const QString& status);
    QToolButton* sortButton() const { return _sort; }
    QToolButton* menuButton() const { return _menu; }

    static constexpr int kHeight = 80;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* _position = nullptr;
    QLabel* _status = nullptr;
    QToolButton* _sort = nullptr;
    QToolButton* _menu = nullptr;
};

}  // namespace tovalin
