/*
 * Checks how the program starts and what its main widget shows: the folder picker, or a source
 * opened from the settings or the command line. The AppTest cases build TovalinApp directly on
 * in-memory settings and a scripted folder picker, while the StartApp and SingleInstance cases run
 * startApp on a QMainWindow and reach the TovalinApp through the central widget. Between them,
 * tables of cases drive the argument parsing, the printed texts and the window geometry. In the
 * functions that return an optional exit code, an empty value means that the start goes on.
 */
#include "app_main.h"
#include "support/scripted_picker.h"
#include "screens/viewer_screen.h"
#include "src/library.h"
#include "src/viewer/media_view.h"
#include "src/viewer/decode/picture_loader.h"
#include "support/test_support.h"
#include "screens/source_picker_screen.h"
#include "src/platform/key_value_store.h"
#include "tovalin_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// Gives each test its own settings and a picker whose answer the test sets beforehand, so no real
// folder dialog or stored settings are involved.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override { setFolderPicker(&picker); }
    // The registered pointer is to a fixture member, so it is withdrawn here, before the fixture
    // is destroyed.
    void TearDown() override { setFolderPicker(nullptr); }

    // Looks the button up by object name; the result is null when there is none, so a test asserts
    // on it before the first use.
    static QPushButton* button(QWidget& root, const char* key) {
        return root.findChild<QPushButton*>(QString::fromLatin1(key));
    }
    // Asks isHidden() and not isVisible(), because a child of a window that was not shown is not
    // visible whatever its own state. The reopened app in the first test is such a window.
    static bool pickerShown(QWidget& root) {
        auto* p = root.findChild<SourcePickerScreen*>();
        return p && !p->isHidden();
    }

    test::ScriptedPicker picker;
    // Declared before settings, which is built from *store and so needs it to exist first and to
    // be destroyed last.
    std::unique_ptr<KeyValueStore> store = makeMemoryStore();
    Settings settings{*store};
};

TEST_F(AppTest, FirstStartShowsThePickerAndAChosenFolderIsReopenedNextTime) {
    {
        TovalinApp app(settings, settings.lastSource());
        app.show();
        ASSERT_TRUE(pickerShown(app));
        ASSERT_NE(button(app, "pickDesktop"), nullptr);
        EXPECT_FALSE(button(app, "pickDrive")->isEnabled());

        // An empty answer plays the user cancelling the dialog.
        picker.answer.reset();
        QTest::mouseClick(button(app, "pickDesktop"), Qt::LeftButton);
        EXPECT_TRUE(pickerShown(app)) << "cancelling leaves the picker as it was";
        EXPECT_FALSE(settings.lastSource());

        picker.answer = QStringLiteral("/home/ann/Pictures/Holiday/");
        QTest::mouseClick(button(app, "pickDesktop"), Qt::LeftButton);
        EXPECT_EQ(picker.confirmTexts.value(picker.confirmTexts.size() - 1), QStringLiteral("Open"));
        ASSERT_TRUE(app.openSource());
        EXPECT_EQ(app.openSource()->label, QStringLiteral("Holiday"));
        EXPECT_FALSE(app.showPicker());
    }
    // The first app is gone by now, so whatever the second one opens must have come through the
    // settings.
    const auto stored = settings.lastSource();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->root, QStringLiteral("/home/ann/Pictures/Holiday/")) << "the root is kept as the picker gave it";
    TovalinApp again(settings, stored);
    EXPECT_EQ(again.openSource(), stored);
    EXPECT_FALSE(pickerShown(again));
}

// The picker and the open source are separate states: asking for another folder raises the picker
// without closing what is open.
TEST_F(AppTest, ChangingFolderShowsThePickerWhileTheSourceStaysOpen) {
    const MediaSource s{SourceType::filesystem, QStringLiteral("/a"), QStringLiteral("a")};
    TovalinApp app(settings, s);
    app.show();
    app.changeFolder();
    EXPECT_TRUE(app.showPicker());
    EXPECT_TRUE(pickerShown(app));
    EXPECT_EQ(app.openSource(), s);
}

TEST_F(AppTest, SortChangesAreStored) {
    TovalinApp app(settings, std::nullopt);
    // Reads the value back from the settings, not from the app, so a sort that was only applied in
    // memory would fail here.
    app._setSort(SortSpec{SortField::size, true, 1});
    EXPECT_EQ(settings.sort(), (SortSpec{SortField::size, true, 1}));
}

// Both slash kinds separate parts, even mixed in one path, and trailing ones are ignored:
// "/media/card/DCIM/" gives "DCIM". A bare "/" has no non-empty part and stands for itself.
TEST(SourcePickerLabel, IsTheLastNonEmptyPart) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Users\\Ann\\Pictures\\Holiday", "Holiday"}, {"D:\\", "D:"}, {"/", "/"},
        {"/media/card/DCIM/", "DCIM"}, {"C:/mixed\\sep", "sep"},
    };
    for (const auto& [path, label] : cases)
        EXPECT_EQ(SourcePickerScreen::labelFor(QString::fromUtf8(path)), QString::fromUtf8(label)) << path;
}

TEST(Arguments, ParsesOptionsAndOnePath) {
    struct Case {
        QStringList args;
        bool music;
        std::optional<QString> path;
        bool error;
        bool help;
        bool version = false;
        bool newInstance = false;
    };
    // With two paths the first is kept and the error is set as well, so a caller has to look at
    // the error before using the path. "--versions" shows that an option must match in full, not
    // just by its beginning.
    const Case cases[] = {
        {{}, false, std::nullopt, false, false},
        {{QStringLiteral("--music")}, true, std::nullopt, false, false},
        {{QStringLiteral("/pics")}, false, QStringLiteral("/pics"), false, false},
        {{QStringLiteral("--music"), QStringLiteral("/pics")}, true, QStringLiteral("/pics"), false, false},
        {{QStringLiteral("--frobnicate")}, false, std::nullopt, true, false},
        {{QStringLiteral("/a"), QStringLiteral("/b")}, false, QStringLiteral("/a"), true, false},
        {{QStringLiteral("--"), QStringLiteral("-dash-folder")}, false, QStringLiteral("-dash-folder"), false, false},
        {{QStringLiteral("--help")}, false, std::nullopt, false, true},
        {{QStringLiteral("--version")}, false, std::nullopt, false, false, true},
        {{QStringLiteral("--new-instance"), QStringLiteral("/pics")}, false, QStringLiteral("/pics"), false, false,
         false, true},
        // After "--" the option names are plain folder names.
        {{QStringLiteral("--"), QStringLiteral("--version")}, false, QStringLiteral("--version"), false, false},
        {{QStringLiteral("--versions")}, false, std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const LaunchOptions o = parseArguments(c.args);
        EXPECT_EQ(o.music, c.music);
        EXPECT_EQ(o.path, c.path);
        // Only the presence of an error is compared, which leaves its wording free to change.
        EXPECT_EQ(!o.error.isEmpty(), c.error);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.version, c.version);
        EXPECT_EQ(o.newInstance, c.newInstance);
    }
}

TEST(Arguments, HelpAndVersionPrintAndEndAtOnce) {
    struct Case {
        QStringList args;
        std::optional<int> exitCode;
        QString printed;  // a line the output must hold
    };
    // An empty exit code means the start goes on. "--bogus" is in that group because
    // printInformation stays silent about bad options and leaves them to rejectBadArguments,
    // tested below.
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, QStringLiteral("Usage: tovalin ")},
        {{QStringLiteral("-h")}, 0, QStringLiteral("Usage: tovalin ")},
        {{QStringLiteral("--version")}, 0, QStringLiteral("Tovalin Player ")},
        {{QStringLiteral("/pics")}, std::nullopt, QString()},
        {{QStringLiteral("--bogus")}, std::nullopt, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        testing::internal::CaptureStdout();
        const std::optional<int> code = printInformation(c.args);
        const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_EQ(code, c.exitCode);
        // The empty case needs its own check, as any output at all starts with an empty string.
        if (c.printed.isEmpty()) EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        else EXPECT_TRUE(out.startsWith(c.printed)) << out.toStdString();
    }
    // A bad command line is told on stderr with the usage, and ends with 2.
    for (const QStringList& bad : {QStringList{QStringLiteral("--bogus")},
                                   QStringList{QStringLiteral("/a"), QStringLiteral("/b")}}) {
        SCOPED_TRACE(bad.join(QLatin1Char(' ')).toStdString());
        testing::internal::CaptureStderr();
        const std::optional<int> code = rejectBadArguments(bad);
        const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_EQ(code, 2);
        EXPECT_TRUE(err.contains(QStringLiteral("Usage: tovalin "))) << err.toStdString();
    }
    EXPECT_EQ(rejectBadArguments({QStringLiteral("--music"), QStringLiteral("/pics")}), std::nullopt);
    // The version line carries the build's dotted version number.
    static const QRegularExpression versionLine(QStringLiteral("^Tovalin Player \\d+\\.\\d+\\.\\d+\\n$"));
    // "Tovalin Player 1.2.3" and a newline would match; a version of only two parts would not.
    EXPECT_TRUE(versionLine.match(versionText()).hasMatch()) << versionText().toStdString();
    // Every option the parser accepts is explained in the usage.
    for (const char* option : {"--music", "--new-instance", "--help", "--version"}) {
        EXPECT_TRUE(usageText().contains(QLatin1String(option))) << option;
        EXPECT_TRUE(parseArguments({QLatin1String(option)}).error.isEmpty()) << option;
    }
}

}  // namespace
}  // namespace tovalin

namespace tovalin {
namespace {

// The files are empty, so a.jpg has to be accepted without its content being decoded. A photo
// opens the folder it lies in, which is why the first two cases expect the same root.
TEST(StartApp, CommandLinePathsOpenFoldersFilesOrSayWhyNot) {
    QTemporaryDir dir;
    const QString photo = QDir(dir.path()).filePath(QStringLiteral("a.jpg"));
    const QString text = QDir(dir.path()).filePath(QStringLiteral("notes.txt"));
    QFile(photo).open(QIODevice::WriteOnly);
    QFile(text).open(QIODevice::WriteOnly);
    struct Case {
        QString arg;
        std::optional<QString> openedRoot;
        const char* message;  // a prefix of the picker's message
    };
    const Case cases[] = {
        {dir.path(), QDir::cleanPath(dir.path()), ""},
        {photo, QDir::cleanPath(dir.path()), ""},
        {text, std::nullopt, "Not a photo or video: "},
        {dir.path() + QStringLiteral("/missing"), std::nullopt, "No such file or folder: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg.toStdString());
        QMainWindow window;
        // An unusable path is no reason to end the program: startApp still returns no exit code,
        // and the window comes up with the picker explaining the problem. Only the bad option at
        // the end of the test gives 2.
        ASSERT_EQ(startApp(window, {c.arg}), std::nullopt);
        auto* app = qobject_cast<TovalinApp*>(window.centralWidget());
        ASSERT_NE(app, nullptr);
        if (c.openedRoot) {
            ASSERT_TRUE(app->openSource());
            EXPECT_EQ(app->openSource()->root, *c.openedRoot);
        } else {
            EXPECT_FALSE(app->openSource());
            auto* message = app->findChild<QLabel*>(QStringLiteral("pickerMessage"));
            ASSERT_NE(message, nullptr);
            EXPECT_TRUE(message->text().startsWith(QString::fromUtf8(c.message)));
        }
    }
    QMainWindow window;
    EXPECT_EQ(startApp(window, {QStringLiteral("--bogus")}), 2);
}

// The window, the task bar and the window switcher take the icon from the
// application: it must be there at the small and the large sizes, drawn.
TEST(StartApp, GivesEveryWindowTheProgramIcon) {
    QMainWindow window;
    ASSERT_EQ(startApp(window, {}), std::nullopt);
    const QIcon icon = QApplication::windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : {16, 32, 48, 256, 512}) {
        SCOPED_TRACE(size);
        // Asks for the exact size in the list first, so that a larger image scaled down cannot
        // stand in for a missing one.
        ASSERT_TRUE(sizes.contains(QSize(size, size)));
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        // The tile fills the middle; the corners are rounded off.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    }
}

TEST(StartApp, TheWindowIsToldOnceTheFirstPhotoIsUnderWayOrAtOnceForThePicker) {
    QTemporaryDir dir;
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // A real picture, unlike the empty files above, since this test follows it into the decoder.
    ASSERT_TRUE(image.save(QDir(dir.path()).filePath(QStringLiteral("a.jpg")), "JPEG"));
    QMainWindow window;
    ASSERT_EQ(startApp(window, {dir.path()}), std::nullopt);
    auto* viewer = window.findChild<ViewerScreen*>();
    ASSERT_NE(viewer, nullptr);
    int calls = 0;
    bool photoUnderWay = false;
    whenFirstContent(window, [&] {
        ++calls;
        Library* library = qobject_cast<TovalinApp*>(window.centralWidget())->library();
        // The loader is asked by request key, so the size limit must be worked out from the window
        // as the viewer does it; another limit could give a key the loader does not know.
        const int maxDim = MediaView::maxDimFor(window.size(), window.devicePixelRatioF());
        const QString key = MediaView::requestFor(*library->item(library->ids().at(0)), maxDim, {})->key();
        // Either state will do, because a small picture may already be decoded when the callback
        // runs.
        photoUnderWay = viewer->pictureLoader().pending(key) || viewer->pictureLoader().contains(key);
    });
    EXPECT_EQ(calls, 0) << "a fresh index has nothing to show before the scan's first item";
    ASSERT_TRUE(test::waitUntil([&] { return calls > 0; }));
    EXPECT_TRUE(photoUnderWay) << "the window shows with the first photo already decoding";
    // This second callback runs inside the call, taking the count from 1 to 2 before any event is
    // processed.
    whenFirstContent(window, [&] { ++calls; });
    EXPECT_EQ(calls, 2) << "asked again later: at once";
    // Gives a callback that was wrongly queued a second time the chance to run and show up in the
    // count.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2) << "once each";

    // With a missing path the picker is the first content, and there is no scan to wait for, so
    // the callback has run by the time the call returns.
    QMainWindow picker;
    ASSERT_EQ(startApp(picker, {dir.path() + QStringLiteral("/missing")}), std::nullopt);
    bool pickerReady = false;
    whenFirstContent(picker, [&] { pickerReady = true; });
    EXPECT_TRUE(pickerReady);
}

// The value has the form WIDTHxHEIGHT+X+Y, and parts left out come from the fallback: "800x600"
// keeps the position 10,10, and "+5-7" keeps 1280x720 but moves to 5,-7. An unreadable, empty or
// absent value gives no rectangle at all, not the fallback.
TEST(WindowGeometryArgument, TakesQtsGeometryOptionFromTheRawCommandLine) {
    const QRect fallback(10, 10, 1280, 720);
    struct Case {
        QStringList args;
        std::optional<QRect> want;
    } cases[] = {
        {{"tovalin", "-qwindowgeometry", "1920x1080+0+0", "/photos"}, QRect(0, 0, 1920, 1080)},
        {{"tovalin", "-geometry", "800x600"}, QRect(10, 10, 800, 600)},
        {{"tovalin", "--qwindowgeometry", "+5-7"}, QRect(5, -7, 1280, 720)},
        {{"tovalin", "-qwindowgeometry", "huge"}, std::nullopt},
        {{"tovalin", "-qwindowgeometry", ""}, std::nullopt},
        {{"tovalin", "/photos", "-qwindowgeometry"}, std::nullopt},
        {{"tovalin", "/photos"}, std::nullopt},
        {{"-geometry", "800x600"}, std::nullopt},  // the program's own name is never an option
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(windowGeometryArgument(c.args, fallback), c.want);
    }
}

}  // namespace
}  // namespace tovalin

namespace tovalin {
namespace {

// A later start (on a worker thread: it blocks) hands its folder or file to
// the program running in `window`, unless it asks for a window of its own.
TEST(SingleInstance, ALaterStartOpensItsFileInTheRunningWindowUnlessNewInstance) {
    QTemporaryDir dir;
    const QString photo = QDir(dir.path()).filePath(QStringLiteral("b.jpg"));
    QFile(photo).open(QIODevice::WriteOnly);
    QMainWindow window;
    ASSERT_EQ(startApp(window, {}), std::nullopt);
    // The window has to be listening before the first later start below, or there would be nobody
    // to take the path.
    serveLaterStarts(window, {});
    auto* app = qobject_cast<TovalinApp*>(window.centralWidget());
    ASSERT_NE(app, nullptr);
    auto laterStart = [](QStringList args) {
        // The worker blocks until it is answered, and the answer comes from this thread, so
        // waitUntil has to keep events running meanwhile. The arguments are captured by value
        // because the other thread uses them.
        QFuture<std::optional<int>> f = QtConcurrent::run([args] { return handToRunningInstance(args); });
        EXPECT_TRUE(test::waitUntil([&] { return f.isFinished(); }, 10000));
        return f.result();
    };
    // No exit code tells the later start to carry on with a window of its own; the 0 further down
    // means its path was handed over and it can end.
    EXPECT_EQ(laterStart({QStringLiteral("--new-instance"), dir.path()}), std::nullopt);
    EXPECT_FALSE(app->openSource() && app->openSource()->root == QDir::cleanPath(dir.path()));

    EXPECT_EQ(laterStart({photo}), 0);
    // The hand-over can return before the window has acted on the path, so the result is waited
    // for.
    ASSERT_TRUE(test::waitUntil([&] { return app->openSource().has_value(); }));
    EXPECT_EQ(app->openSource()->root, QDir::cleanPath(dir.path()));

    // A path that cannot be opened reaches the picker's message.
    EXPECT_EQ(laterStart({dir.path() + QStringLiteral("/missing")}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return app->showPicker(); }));
    auto* message = app->findChild<QLabel*>(QStringLiteral("pickerMessage"));
    ASSERT_TRUE(test::waitUntil([&] {
        // Looks the label up afresh on each poll, so the check does not depend on a label found
        // before the message arrived.
        message = app->findChild<QLabel*>(QStringLiteral("pickerMessage"));
        return message && message->text().startsWith(QStringLiteral("No such file or folder: "));
    }));
}

}  // namespace
}  // namespace tovalin
