#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <optional>

namespace tovalin::test {

// The shared sample files, or none when the folder is absent (tests that use
// them skip then).
std::optional<QString> samplesDir();

// Writes `data` to `path`, creating folders; fails the test on error.
void writeFile(const QString& path, const QByteArray& data);

// Spins the event loop until `done` gives true or `timeoutMs` passes.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// For checks that something does not happen, where no event marks the end
// of the wait: spins the event loop for `ms` and fails the test, naming the
// quiet it expected (`what`), as soon as `broken` gives true.
void expectQuietFor(int ms, const char* what, const std::function<bool()>& broken);

// Makes `folder` unwritable in a way that holds for root too: its path
// becomes a regular file, so nothing can be created below it.
void makeFolderUnwritable(const QString& folder);
// Makes it an empty folder again (what was in it before is gone).
void makeFolderWritableAgain(const QString& folder);

// True when `program` is on the PATH.
bool haveProgram(const QString& program);

}  // namespace tovalin::test

#define TVL_SKIP_WITHOUT_SAMPLES()                                            \
    do {                                                                      \
        if (!::tovalin::test::samplesDir()) GTEST_SKIP() << "no samples folder"; \
    } while (0)
