#pragma once

#include <QWidget>

class QFrame;
class QVBoxLayout;

namespace tovalin {

// A modal layer over the music screen: a dimmed scrim over everything and a
// panel on it, either a sheet rising from the bottom or a dialog in the
// middle. A tap on the scrim or Escape closes it; closing deletes it.
// Owner thread: UI.
class MusicOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Placement { bottomSheet, dialog };

    MusicOverlay(Placement placement, QWidget* host);

    // Shows the layer over the whole host and takes the keyboard focus.
    void open();
    void dismiss();

signals:
    void closed();

protected:
    QFrame* panel() const { return _panel; }
    QVBoxLayout* panelLayout() const { return _panelLayout; }

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Lays the panel out again after its contents changed.
    void place();

private:
    Placement _placement;
    QFrame* _panel = nullptr;
    QVBoxLayout* _panelLayout = nullptr;
    bool _closing = false;
};

}  // namespace tovalin
