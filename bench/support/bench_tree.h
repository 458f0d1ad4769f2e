#pragma once
// Shared by the benchmarks that walk a large generated folder tree.

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tovalin::bench {

// Creates `count` files under `root`, file i at root + "/" + relativePath(i),
// each holding `content`. A marker file makes later runs reuse the tree:
// making 100,000 files takes longer than the measurement.
inline void makeTreeOnce(const QString& root, int count, const std::function<QString(int)>& relativePath,
                         const std::string& content = {}) {
    const QString marker = root + QStringLiteral("/.complete");
    if (QFile::exists(marker)) return;
    std::printf("generating %d files under %s ...\n", count, qPrintable(root));
    QString lastDir;
    for (int i = 0; i < count; ++i) {
        const QString path = root + QLatin1Char('/') + relativePath(i);
        const QString dir = path.left(path.lastIndexOf(QLatin1Char('/')));
        if (dir != lastDir) QDir().mkpath(dir);
        lastDir = dir;
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) continue;
        if (!content.empty()) (void)!::write(fd, content.data(), content.size());
        ::close(fd);
    }
    QFile m(marker);
    (void)m.open(QIODevice::WriteOnly);
}

// Lists every folder and looks up every entry once: the least file system
// work that finds the files and their kinds and lengths.
inline long walkFloor(const std::string& root) {
    long files = 0;
    std::vector<std::string> stack{root};
    while (!stack.empty()) {
        const std::string dir = std::move(stack.back());
        stack.pop_back();
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        const int fd = ::dirfd(d);
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            struct stat st;
            if (::fstatat(fd, e->d_name, &st, 0) != 0) continue;
            if (S_ISDIR(st.st_mode))
                stack.push_back(dir + "/" + e->d_name);
            else if (S_ISREG(st.st_mode))
                ++files;
        }
        ::closedir(d);
    }
    return files;
}

}  // namespace tovalin::bench
