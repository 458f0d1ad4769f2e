#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace tovalin {

// The operating system's folder picker with a custom confirm-button text.
// Behind an interface so that tests hand in a path instead of a dialog.
// Owner thread: UI.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // None when the user cancelled.
    virtual std::optional<QString> pickFolder(QWidget* parent, const QString& confirmText) = 0;
};

// The picker in use; tests may replace it (pass null to restore the dialog).
FolderPicker& folderPicker();
void setFolderPicker(FolderPicker* picker);

}  // namespace tovalin
