/*
 * Answers both calls with futures that are already finished, from one shared object created on
 * first use and kept until exit.
 */
#include "src/platform/storage_access.h"

namespace tovalin {
namespace {

class DesktopStorageAccess final : public StorageAccess {
public:
    QFuture<bool> has() override { return QtFuture::makeReadyFuture(true); }
    QFuture<void> request() override { return QtFuture::makeReadyFuture(); }
};

}  // namespace

StorageAccess& StorageAccess::platform() {
    static DesktopStorageAccess access;
    return access;
}

}  // namespace tovalin
