#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tovalin {

// The 64-pixel bar across the top of a full page (the information screens):
// a round back button (key "back", tooltip "Back") and the page's title (key
// "title"). Escape is handled by the page itself; the button takes no focus
// so that the page keeps its keys. Owner thread: UI.
QWidget* makePageHeader(const QString& title, QWidget* parent, std::function<void()> onBack);

}  // namespace tovalin
