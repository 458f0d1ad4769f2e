#pragma once

#include "src/viewer/message_card.h"

namespace tovalin {

// The card of a file the program lists but cannot show. Owner thread: UI.
class UnsupportedCard : public MessageCard {
    Q_OBJECT
public:
    UnsupportedCard(const QString& extension, const QString& fileName, QWidget* parent = nullptr);
};

}  // namespace tovalin
