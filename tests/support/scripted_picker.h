#pragma once
// A folder picker that answers what the test set, and remembers the confirm
// texts it was asked with.

#include "folder_picker.h"

#include <QStringList>
#include <optional>

namespace tovalin::test {

class ScriptedPicker final : public FolderPicker {
public:
    std::optional<QString> answer;
    QStringList confirmTexts;
    std::optional<QString> pickFolder(QWidget*, const QString& confirmText) override {
        confirmTexts << confirmText;
        return answer;
    }
};

}  // namespace tovalin::test
