#pragma once
// COM for the UI thread as a single-threaded apartment, for the life of the
// object (the media controls, the folder picker and the shell need it).
// Owner thread: the one that made it (main).

namespace tovalin::win32 {

class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    // False when COM could not be initialised (or the thread was already in
    // another apartment); the program runs on without it.
    bool ok() const { return _ok; }

private:
    bool _ok;
};

}  // namespace tovalin::win32
