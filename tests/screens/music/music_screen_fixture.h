#pragma once

#include "screens/music/music_bool_notifier.h"
#include "screens/music/music_screen.h"
#include "src/music/audio_backend.h"
#include "src/music/music_library.h"
#include "src/music/music_session.h"
#include "src/platform/key_value_store.h"
#include "src/platform/scheduler.h"

#include <QPromise>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class QAbstractItemModel;
class QListView;

namespace tovalin::test {

class FakeAudioBackend;

// A music screen over a session with a scripted audio backend, a library of
// real files in a temporary folder and simulated time.
class MusicScreenFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Files of a few bytes under the temporary folder ("" makes an empty file).
    QString musicFile(const QString& relative, const QByteArray& bytes = QByteArray(16, '\xFB'));
    // Lists `folders` and waits for the scan.
    void scanFolders(const QStringList& folders);
    // Opens the screen (1280 × 720, shown).
    MusicScreen& open();
    void closeScreen();
    // Finishes the pending "library ready" operation.
    void finishLoading();

    template <typename T = QWidget>
    T* find(const QString& key) const {
        return screen ? screen->findChild<T*>(key) : nullptr;
    }
    // A shown widget's visibility as the user sees it.
    bool shown(const QString& key) const;
    QListView* list(const QString& key) const;
    // The key role of every row of a list.
    QStringList rowKeys(const QString& listKey) const;
    QPoint rowCentre(const QString& listKey, int row) const;
    QPoint rowButton(const QString& listKey, int row) const;
    QPoint rowHandle(const QString& listKey, int row) const;
    void clickAt(const QString& listKey, const QPoint& pos);
    void click(const QString& key);
    QString text(const QString& key) const;
    QString snackText() const;
    bool snackShown() const;
    QueueController& controller() const { return session->controller(); }

    QTemporaryDir tmp;
    FakeScheduler scheduler;
    std::unique_ptr<KeyValueStore> store = makeMemoryStore();
    FakeAudioBackend* backend = nullptr;
    std::unique_ptr<MusicSession> session;
    std::unique_ptr<MusicLibrary> library;
    BoolNotifier keep{false};
    std::optional<QString> pickAnswer;
    int picks = 0;
    std::shared_ptr<QPromise<void>> ready;
    std::unique_ptr<MusicScreen> screen;
};

}  // namespace tovalin::test
