#pragma once

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin::test {

// A music folder of files made by the test, addressed relative to its root.
// Owner thread: the test's.
class MusicFolderFixture : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString root;

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
    }
    QString at(const QString& rel) const { return root + "/" + rel; }
    // Files of one byte unless `bytes` says otherwise.
    void file(const QString& rel, const QByteArray& bytes = "x") { writeFile(at(rel), bytes); }
    void dir(const QString& rel) { ASSERT_TRUE(QDir().mkpath(at(rel))); }
    void link(const QString& target, const QString& rel) {
        ASSERT_TRUE(QFile::link(target, at(rel))) << rel.toStdString();
    }
};

}  // namespace tovalin::test
