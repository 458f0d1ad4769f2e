#include "src/viewer/screen_wake.h"

#include <windows.h>

namespace tovalin {

ScreenWake::ScreenWake(QObject* parent) : QObject(parent) {}

ScreenWake::~ScreenWake() { setAwake(false); }

void ScreenWake::setAwake(bool awake) {
    if (_awake == awake) return;
    _awake = awake;
    if (awake) {
        // A request of our own per holder (SetThreadExecutionState would be
        // one flag for the whole UI thread, cleared by the first holder to
        // let go). The reason shows in `powercfg /requests`.
        wchar_t reason[] = L"Tovalin Player: playing a video";
        REASON_CONTEXT context{};
        context.Version = POWER_REQUEST_CONTEXT_VERSION;
        context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
        context.Reason.SimpleReasonString = reason;
        const HANDLE request = PowerCreateRequest(&context);
        if (request == INVALID_HANDLE_VALUE) return;
        if (!PowerSetRequest(request, PowerRequestDisplayRequired)) {
            CloseHandle(request);
            return;
        }
        _request = request;
    } else if (_request) {
        PowerClearRequest(_request, PowerRequestDisplayRequired);
        CloseHandle(_request);
        _request = nullptr;
    }
}

}  // namespace tovalin
