#pragma once

#include <QListView>

namespace tovalin {

class MusicRowDelegate;

// A list of music rows (MusicRowDelegate) that reports taps on a row and on
// its end button. Rows without Qt::ItemIsEnabled take neither. Rows are
// painted on demand, so the list stays quick with tens of thousands of them.
// Owner thread: UI.
class MusicListView : public QListView {
    Q_OBJECT
public:
    explicit MusicListView(QWidget* parent = nullptr);

    MusicRowDelegate& rowDelegate() const { return *_delegate; }

signals:
    void rowClicked(int row);
    void buttonClicked(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

    // The enabled row at `pos` (viewport coordinates) and whether `pos` is
    // on its button; -1 when none.
    int enabledRowAt(const QPoint& pos, bool* onButton = nullptr) const;

private:
    void _setHoveredButton(int row);

    MusicRowDelegate* _delegate;
    int _pressedRow = -1;
    bool _pressedButton = false;
    int _hoveredButton = -1;
};

}  // namespace tovalin
