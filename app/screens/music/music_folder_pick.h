#pragma once

#include <QString>
#include <optional>

namespace tovalin {

// What picking a music folder gave. Values and pure functions: any thread.
struct MusicFolderPick {
    std::optional<QString> message;  // a text for the user; never set on the desktop
    std::optional<QString> path;     // none when the user cancelled
    bool pickAgain = false;          // offer the picker again; never on the desktop
};

}  // namespace tovalin
