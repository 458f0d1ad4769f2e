#pragma once

#include <QFuture>

namespace tovalin {

// Whether the program may read the user's files, and the step that asks the
// user for it. Stateless; used on the UI thread.
class StorageAccess {
public:
    virtual ~StorageAccess() = default;

    virtual QFuture<bool> has() = 0;
    // Completes when the request has been made (not when it was granted).
    virtual QFuture<void> request() = 0;

    // The platform's own: on the desktop access is always granted and the
    // request does nothing.
    static StorageAccess& platform();
};

}  // namespace tovalin
