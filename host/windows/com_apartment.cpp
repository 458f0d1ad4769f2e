#include "com_apartment.h"

#include <objbase.h>

namespace tovalin::win32 {

// S_FALSE (already initialised on this thread) also needs its uninitialise.
ComApartment::ComApartment() : _ok(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

ComApartment::~ComApartment() {
    if (_ok) CoUninitialize();
}

}  // namespace tovalin::win32
