#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace tovalin::test {

// Sets the process's local time zone for one scope; EXIF dates are local time.
class LocalZone {
public:
    explicit LocalZone(const char* tz) : _had(qEnvironmentVariableIsSet("TZ")), _old(qgetenv("TZ")) {
        qputenv("TZ", tz);
        tzset();
    }
    ~LocalZone() {
        if (_had)
            qputenv("TZ", _old);
        else
            qunsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    bool _had;
    QByteArray _old;
};

}  // namespace tovalin::test
