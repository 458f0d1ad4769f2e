/*
 * Stores the new value before emitting, so listeners already read it.
 */
#include "screens/music/music_bool_notifier.h"

namespace tovalin {

void BoolNotifier::setValue(bool value) {
    if (value == _value) return;
    _value = value;
    emit changed();
}

}  // namespace tovalin
