/*
 * Helpers that prepare files and folders for tests and wait on Qt's event loop. expectQuietFor is
 * waitUntil turned round, so there a time-out is the success.
 */
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

namespace tovalin::test {

std::optional<QString> samplesDir() {
    const QString dir = QString::fromUtf8(TVL_SAMPLES_DIR);
    if (!QFileInfo(dir).isDir()) return std::nullopt;
    return QDir::cleanPath(dir);
}

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A failed ASSERT leaves only this function; the calling test runs on, marked as failed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size());
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // time-out of 0.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void expectQuietFor(int ms, const char* what, const std::function<bool()>& broken) {
    if (waitUntil(broken, ms)) ADD_FAILURE() << "expected " << what << " for " << ms << " ms";
}

void makeFolderUnwritable(const QString& folder) {
    // The folder must go first, since a file cannot be opened for writing where a folder stands.
    QDir(folder).removeRecursively();
    writeFile(folder, "not a folder");
}

void makeFolderWritableAgain(const QString& folder) {
    QFile::remove(folder);
    QDir().mkpath(folder);
}

bool haveProgram(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

}  // namespace tovalin::test
