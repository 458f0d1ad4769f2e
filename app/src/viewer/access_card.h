#pragma once

#include "src/viewer/message_card.h"

#include <functional>

namespace tovalin {

// Shown instead of the pages when the program may not read the source: a
// MessageCard (keyed "accessCard") that asks for access, offers to try again,
// and to choose a folder. Owner thread: UI.
class AccessCard : public MessageCard {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> allowAccess;
        std::function<void()> retry;
        std::function<void()> chooseFolder;
    };

    // `documentTree`: the source is an Android document tree (SourceType saf).
    AccessCard(bool documentTree, Actions actions, QWidget* parent = nullptr);

private:
    Actions _actions;
};

}  // namespace tovalin
