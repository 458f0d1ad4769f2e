/*
 * Checks that a MediaSource and a SortSpec saved through Settings come back equal, from a memory
 * store and from a settings folder opened a second time. Broken source text goes straight to the
 * parser, which answers with an empty optional.
 */
#include "src/settings.h"

#include "src/platform/key_value_store.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

TEST(MediaSource, KeyIgnoresTheLabel) {
    const MediaSource a{SourceType::filesystem, QStringLiteral("C:\\Photos"), QStringLiteral("Photos")};
    MediaSource b = a;
    b.label = QStringLiteral("Other");
    // The key is the type's stored name, a bar and the root, so sources that differ only in label
    // share one key.
    EXPECT_EQ(a.key(), QStringLiteral("filesystem|C:\\Photos"));
    EXPECT_EQ(a.key(), b.key());
}

TEST(MediaSource, FromJsonRejectsAnythingButTheStoredForm) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"type":"filesystem","root":"C:\\Photos","label":"Photos"})", true},
        {R"({"type":"saf","root":"content://tree","label":"Tree"})", true},
        {R"({"type":"ftp","root":"/x","label":"x"})", false},
        {R"(["filesystem","/x","x"])", false},
        {R"({"type":"filesystem","root":"/x"})", false},
        {R"({"type":"filesystem","root":5,"label":"x"})", false},
        {R"({"type":"filesystem","root":"/x","label":"x")", false},
        {"", false},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(MediaSource::fromJson(QString::fromUtf8(text)).has_value(), ok) << text;
    EXPECT_FALSE(MediaSource::fromJson(std::nullopt));
}

TEST(Settings, StoresTheLastSourceInMemberOrderAndRestoresItExactly) {
    auto store = makeMemoryStore();
    Settings settings(*store);
    EXPECT_FALSE(settings.lastSource());
    const MediaSource s{SourceType::filesystem, QStringLiteral("C:\\Users\\Ann\\\"Pics\""), QStringLiteral("\"Pics\"")};
    settings.setLastSource(s);
    // The text is compared exactly, which fixes the member order as type, root, label; a
    // QJsonObject would write its keys alphabetically, label first.
    EXPECT_EQ(*store->getString(QStringLiteral("lastSource")),
              QStringLiteral(R"({"type":"filesystem","root":"C:\\Users\\Ann\\\"Pics\"","label":"\"Pics\""})"));
    EXPECT_EQ(settings.lastSource(), s);
}

TEST(Settings, SortDefaultsAndSurvivesARestart) {
    QTemporaryDir dir;
    {
        auto store = openSettingsStore(dir.path());
        Settings settings(*store);
        EXPECT_EQ(settings.sort(), SortSpec());
        settings.setSort(SortSpec{SortField::random, true, 99});
    }
    // The inner scope has destroyed the first store by now, so the values can only come from the
    // folder.
    auto store = openSettingsStore(dir.path());
    EXPECT_EQ(Settings(*store).sort(), (SortSpec{SortField::random, true, 99}));
}

}  // namespace
}  // namespace tovalin
