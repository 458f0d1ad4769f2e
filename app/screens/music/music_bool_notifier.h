#pragma once

#include <QObject>

namespace tovalin {

// A boolean that tells its listeners when it changes (the music screen's
// "keep music playing over videos", which the application writes back to the
// setting). UI thread only.
class BoolNotifier : public QObject {
    Q_OBJECT
public:
    explicit BoolNotifier(bool value, QObject* parent = nullptr) : QObject(parent), _value(value) {}

    bool value() const { return _value; }
    // Emits changed() only when the value differs.
    void setValue(bool value);

signals:
    void changed();

private:
    bool _value;
};

}  // namespace tovalin
