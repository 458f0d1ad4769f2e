#include "instance_channel.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace tovalin {

bool ownedByCurrentUser(const QString& path) {
    struct stat st {};
    // lstat: a symbolic link planted in place of the socket is not followed.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return st.st_uid == ::geteuid();
}

}  // namespace tovalin
