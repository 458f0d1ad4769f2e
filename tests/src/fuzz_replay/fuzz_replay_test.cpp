// Replays, through each fuzz target's own entry (fuzz/NAME_fuzz.cpp, built
// here with its checks throwing instead of trapping), every input that once
// made a reader crash, hang or break a promise (tests/data/regressions/NAME/,
// and the older NAME-prefixed files there) and the target's seed corpus.
// Under ASan this is where a read past a buffer shows; in every build the
// targets' checks must hold.

#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

[[noreturn]] void tvlFuzzFailed(const char* check) { throw std::runtime_error(check); }

#define TVL_FUZZ_TARGET(name) extern "C" int tvl_replay_##name(const std::uint8_t* data, std::size_t size);
#include "fuzz_targets.inc"
#undef TVL_FUZZ_TARGET

namespace tovalin {
namespace {

struct Target {
    const char* name;
    int (*entry)(const std::uint8_t*, std::size_t);
};

void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }

const std::vector<Target>& targets() {
    static const std::vector<Target> all = {
#define TVL_FUZZ_TARGET(name) {#name, tvl_replay_##name},
#include "fuzz_targets.inc"
#undef TVL_FUZZ_TARGET
    };
    return all;
}

// Findings recorded before they had a folder per target carry a prefix.
QString legacyPrefix(const QString& target) {
    if (target == QLatin1String("exif_fuzz")) return QStringLiteral("exif-");
    if (target == QLatin1String("heif_exif_fuzz")) return QStringLiteral("heif-");
    if (target == QLatin1String("mp4_fuzz")) return QStringLiteral("mp4-");
    if (target == QLatin1String("raw_preview_fuzz")) return QStringLiteral("raw-");
    if (target == QLatin1String("cover_tags_fuzz")) return QStringLiteral("cover-");
    return {};
}

QStringList filesIn(const QString& dir, const QStringList& patterns = {}) {
    QStringList files;
    QDirIterator it(dir, patterns, QDir::Files);
    while (it.hasNext()) files << it.next();
    files.sort();
    return files;
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a target's entry does with one input: nothing when its checks hold,
// otherwise the broken check.
std::string replay(const Target& target, const QByteArray& bytes) {
    try {
        target.entry(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

class FuzzReplay : public testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, RecordedFindingsAndSeedsKeepTheTargetsChecks) {
    const QString root = QStringLiteral(TVL_SOURCE_DIR);
    const QString name = QString::fromLatin1(GetParam().name);
    QStringList recorded = filesIn(root + "/tests/data/regressions/" + name);
    if (const QString prefix = legacyPrefix(name); !prefix.isEmpty())
        recorded += filesIn(root + "/tests/data/regressions", {prefix + "*"});
    const QStringList seeds = filesIn(root + "/fuzz/corpus/" + name);
    ASSERT_FALSE(seeds.isEmpty()) << "every target has seeds";
    for (const QString& path : recorded + seeds) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(replay(GetParam(), contentOf(path)), "") << "broken check";
    }
    std::printf("%s: replayed %d recorded findings and %d seeds\n", GetParam().name, int(recorded.size()),
                int(seeds.size()));
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(targets()),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovalin
