#pragma once

#include "src/formats.h"

#include <QWidget>
#include <functional>

namespace tovalin {

// The system the program was built for: "linux", "windows" or "android".
// Owner thread: UI.
QString currentTargetOs();

// Lists the photo and video formats the program shows, built entirely from
// the format table: photos, then videos, then a closing "Everything else"
// row. Nothing in the list reacts to clicks. The back button (key "back")
// and Escape call `onClose`.
class SupportedFormatsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SupportedFormatsScreen(std::function<void()> onClose, const QString& targetOs = currentTargetOs(),
                                    QWidget* parent = nullptr);

    // The two-line subtitle of one format row (the second line may be absent).
    static QString subtitleFor(const FormatInfo& format, const QString& targetOs);

    static const QString kEverythingElse;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> _onClose;
};

}  // namespace tovalin
