/*
 * Builds a message card whose title names the extension, or "?" when it is empty, above the file
 * name and a menu hint.
 */
#include "src/viewer/unsupported_card.h"

namespace tovalin {

UnsupportedCard::UnsupportedCard(const QString& extension, const QString& fileName, QWidget* parent)
    : MessageCard(Glyph::blocked,
                  QStringLiteral("Unsupported format: .") + (extension.isEmpty() ? QStringLiteral("?") : extension),
                  fileName + QStringLiteral("\nSee Menu \u2192 Supported formats."), parent) {}

}  // namespace tovalin
