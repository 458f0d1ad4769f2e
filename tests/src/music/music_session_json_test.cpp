/*
 * Fixes the text form in which a QueueSnapshot is kept: snapshotToJson is held to the exact
 * characters, and snapshotFromJson to what it makes of good, odd and broken text. The two are also
 * run one after the other, so that a state survives being written and read. Reading gives an
 * optional, where no value means the text as a whole was refused. Members left out take the values
 * of a default QueueSnapshot, which is also the base the expected results are built on.
 */
#include "src/music/snapshot_json.h"

#include <gtest/gtest.h>

namespace tovalin {
namespace {

TEST(SnapshotJson, AnEmptyPlayerIsWrittenWithItsMembersInOrder) {
    // The whole text is compared, so a change in member order or number form shows up. Reals keep
    // a decimal even when whole, as in 0.0, and an index of -1 stands for no current entry.
    EXPECT_EQ(snapshotToJson(QueueSnapshot{}),
              QStringLiteral("{\"queue\":[],\"trackId\":\"\",\"index\":-1,\"position\":0.0,\"shuffle\":false,"
                             "\"repeat\":\"off\",\"volume\":0.9}"));
}

TEST(SnapshotJson, AFullStateIsWrittenInOrderWithRealsAndEscapes) {
    QueueSnapshot s;
    s.queue = {QStringLiteral("/m/a \"quoted\".mp3"), QStringLiteral("C:\\Music\\b.mp3"), QStringLiteral("/m/ü♫.ogg")};
    s.trackId = s.queue.at(1);
    s.index = 1;
    s.position = 83.4;
    s.shuffle = true;
    s.repeat = RepeatMode::one;
    s.volume = 1.0;
    EXPECT_EQ(snapshotToJson(s),
              QStringLiteral("{\"queue\":[\"/m/a \\\"quoted\\\".mp3\",\"C:\\\\Music\\\\b.mp3\",\"/m/ü♫.ogg\"],"
                             "\"trackId\":\"C:\\\\Music\\\\b.mp3\",\"index\":1,\"position\":83.4,\"shuffle\":true,"
                             "\"repeat\":\"one\",\"volume\":1.0}"));
}

TEST(SnapshotJson, WrittenStatesReadBackUnchanged) {
    QueueSnapshot full;
    // The same id stands at 0 and at 2, so trackId alone cannot tell which entry is current; the
    // index of 2 has to survive as well. The second path holds a quote, a backslash and a line
    // break.
    full.queue = {QStringLiteral("/m/a.mp3"), QStringLiteral("/m/\"b\"\\\n.mp3"), QStringLiteral("/m/a.mp3")};
    full.trackId = QStringLiteral("/m/a.mp3");
    full.index = 2;
    full.position = 1234.5;
    full.shuffle = true;
    full.repeat = RepeatMode::all;
    full.volume = 0.35;
    QueueSnapshot quiet;
    // A volume of zero is a real setting and must not come back as the default 0.9.
    quiet.volume = 0.0;
    quiet.repeat = RepeatMode::one;
    for (const QueueSnapshot& s : {QueueSnapshot{}, full, quiet}) {
        const QString text = snapshotToJson(s);
        SCOPED_TRACE(text.toStdString());
        // An optional without a value never equals a snapshot, so a text that fails to parse fails
        // here too.
        EXPECT_EQ(snapshotFromJson(text), s);
    }
}

TEST(SnapshotJson, ValuesJsonCannotHoldAreWrittenAsTheDefaults) {
    QueueSnapshot s;
    // JSON has no form for NaN or infinity. The check is on what is read back, 0.0 and 0.9, and
    // not on the text in between.
    s.position = std::numeric_limits<double>::quiet_NaN();
    s.volume = std::numeric_limits<double>::infinity();
    const auto back = snapshotFromJson(snapshotToJson(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->position, 0.0);
    EXPECT_EQ(back->volume, 0.9);
}

TEST(SnapshotJson, ReadingTakesDefaultsAndRejectsAnyMemberOfTheWrongType) {
    struct Case {
        const char* name;
        const char* text;
        // No value means the text is refused as a whole: one wrongly typed index loses the good
        // queue beside it. The repeat member is the exception, where a wrong type or unknown word
        // reads as off.
        std::optional<QueueSnapshot> expected;
    };
    // Starts from a default snapshot and applies the change, so a case names just the members that
    // differ from the defaults.
    auto with = [](auto change) {
        QueueSnapshot s;
        change(s);
        return std::optional<QueueSnapshot>(s);
    };
    const std::vector<Case> cases = {
        {"empty text", "", std::nullopt},
        {"not JSON", "queue: a", std::nullopt},
        {"cut short", "{\"queue\":[\"a\"", std::nullopt},
        {"an array", "[\"a\"]", std::nullopt},
        {"a number", "42", std::nullopt},
        {"index as a string", "{\"queue\":[\"a\"],\"index\":\"0\"}", std::nullopt},
        {"queue as a string", "{\"queue\":\"a\"}", std::nullopt},
        {"queue as an object", "{\"queue\":{\"0\":\"a\"}}", std::nullopt},
        {"trackId as a number", "{\"trackId\":5}", std::nullopt},
        {"position as a string", "{\"position\":\"1.5\"}", std::nullopt},
        {"volume as a boolean", "{\"volume\":true}", std::nullopt},
        {"shuffle as a number", "{\"shuffle\":1}", std::nullopt},
        {"shuffle as a string", "{\"shuffle\":\"true\"}", std::nullopt},
        {"an empty object", "{}", QueueSnapshot{}},
        {"null members read as absent", "{\"trackId\":null,\"index\":null,\"volume\":null}", QueueSnapshot{}},
        {"unknown members are ignored", "{\"future\":[1,2],\"shuffle\":true}", with([](QueueSnapshot& s) {
             s.shuffle = true;
         })},
        {"an unknown repeat is off", "{\"repeat\":\"sometimes\"}", QueueSnapshot{}},
        {"a repeat that is not a string is off", "{\"repeat\":2}", QueueSnapshot{}},
        {"repeat all", "{\"repeat\":\"all\"}", with([](QueueSnapshot& s) { s.repeat = RepeatMode::all; })},
        {"no volume gives 0.9", "{\"queue\":[\"a\"],\"index\":0}", with([](QueueSnapshot& s) {
             s.queue = {QStringLiteral("a")};
             s.index = 0;
         })},
        {"elements that are not strings in their text form", "{\"queue\":[\"a\",5,true,null,1.5,[1]]}",
         with([](QueueSnapshot& s) {
             // A null inside the queue becomes the text "null" and keeps its place, unlike a null
             // member, which counts as absent.
             s.queue = {QStringLiteral("a"), QStringLiteral("5"), QStringLiteral("true"), QStringLiteral("null"),
                        QStringLiteral("1.5"), QStringLiteral("[1]")};
         })},
        {"the index loses its fraction", "{\"index\":2.9,\"position\":7}", with([](QueueSnapshot& s) {
             // Cut, not rounded: 2.9 gives 2. The position of 7 is written without a decimal and
             // still reads as a real.
             s.index = 2;
             s.position = 7.0;
         })},
        {"a negative fraction is cut towards zero", "{\"index\":-1.5}", with([](QueueSnapshot& s) { s.index = -1; })},
        {"a huge index is held at the largest", "{\"index\":1e30}", with([](QueueSnapshot& s) {
             // 1e30 does not fit an int, and converting such a double directly is undefined in
             // C++, so the value has to be limited first.
             s.index = std::numeric_limits<int>::max();
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snapshotFromJson(QString::fromUtf8(c.text)), c.expected);
    }
}

}  // namespace
}  // namespace tovalin
