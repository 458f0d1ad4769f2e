#pragma once

#include "src/sort_spec.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QAbstractButton;
class QFrame;
class QPushButton;
class QToolButton;

namespace tovalin {

// The sheet in which the user chooses the viewer's order: a modal sheet at
// the bottom of its parent, over a scrim that covers the rest. It edits a
// working copy of the sort order (replaced on every choice, never changed in
// place) and hands it back only through "Apply" (key "sortApply"); a click
// on the scrim or Escape closes it with nothing. Owner thread: UI.
class SortSheet : public QWidget {
    Q_OBJECT
public:
    using OnClosed = std::function<void(std::optional<SortSpec>)>;
    using SeedSource = std::function<std::int64_t()>;

    // Covers `parent` and takes the keyboard focus. `newSeed` draws the seed
    // of "Shuffle again" (uniform in 0 .. 2^30 - 1 by default).
    SortSheet(const SortSpec& current, OnClosed onClosed, QWidget* parent, SeedSource newSeed = {});

    const SortSpec& working() const { return _s; }
    // Closes without a result, as a click outside the sheet does.
    void dismiss();

    static std::int64_t randomSeed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _choose(const SortSpec& next);
    void _sync();
    void _close(std::optional<SortSpec> result);
    void _place();

    SortSpec _s;
    OnClosed _onClosed;
    SeedSource _newSeed;
    bool _closed = false;
    QFrame* _panel = nullptr;
    QWidget* _body = nullptr;
    std::vector<std::pair<SortField, QAbstractButton*>> _rows;
    QPushButton* _ascending = nullptr;
    QPushButton* _descending = nullptr;
    QToolButton* _shuffle = nullptr;
};

}  // namespace tovalin
