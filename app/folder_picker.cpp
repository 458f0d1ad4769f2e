/*
 * Hands out the folder picker in use: a modal Qt dialog built on first request, or a replacement
 * set beforehand.
 */
#include "folder_picker.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace tovalin {
namespace {

class DialogFolderPicker final : public FolderPicker {
public:
    std::optional<QString> pickFolder(QWidget* parent, const QString& confirmText) override {
        // Qt's own dialog: the native one cannot relabel its confirm button.
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setLabelText(QFileDialog::Accept, confirmText);
        dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
        // Blocks in a nested event loop until the dialog closes, so other events are still handled
        // meanwhile.
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        return files.front();
    }
};

// Not owned: a replacement has to stay alive until it is reset to null.
FolderPicker* g_override = nullptr;

}  // namespace

FolderPicker& folderPicker() {
    static DialogFolderPicker dialog;
    // Checked on every call, so a change takes effect at the next request.
    return g_override ? *g_override : dialog;
}

void setFolderPicker(FolderPicker* picker) { g_override = picker; }

}  // namespace tovalin
