/*
 * Mirrors the player's state into the media controls of Windows and turns their button presses
 * into MediaCommands on the UI thread. start() binds the controls to the main window and hooks up
 * the buttons; update() then compares each state with what was pushed last and forwards the
 * differences. A change of metadata runs through _pushMetadata(), which ends in _commit() directly
 * or by way of _showThumbnail() when there is a cover to fetch. Opening a local cover finishes
 * later, so a generation number carried along the way decides whether its result still counts.
 */
#include "src/music/system_media/windows/windows_system_media.h"

#include "src/platform/ui_thread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// Classic COM support in C++/WinRT (the interop interface below) needs
// IUnknown declared before its first header.
#include <unknwn.h>
#include <systemmediatransportcontrolsinterop.h>
#include <winrt/base.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Media.h>
#include <winrt/Windows.Storage.h>
#include <winrt/Windows.Storage.Streams.h>

namespace tovalin {

namespace {

namespace wm = winrt::Windows::Media;
using winrt::Windows::Foundation::AsyncStatus;
using winrt::Windows::Foundation::IAsyncOperation;
using winrt::Windows::Foundation::TimeSpan;
using winrt::Windows::Storage::StorageFile;
using winrt::Windows::Storage::Streams::RandomAccessStreamReference;

// The Windows Runtime is set up once per process, on the first start.
bool runtimeReady = false;

// wchar_t has 16 bits on Windows, so the UTF-16 text passes through unchanged.
winrt::hstring toHString(const QString& text) {
    const std::wstring wide = text.toStdWString();
    return winrt::hstring(wide);
}

QString describe(const winrt::hresult_error& error) {
    const winrt::hstring message = error.message();
    // The code is a signed number and negative for failures; as quint32 it keeps its bits and
    // prints in the usual form: -2147467259 becomes 0x80004005.
    return QStringLiteral("%1 (0x%2)")
        .arg(QString::fromWCharArray(message.c_str(), int(message.size())).trimmed())
        .arg(quint32(std::int32_t(error.code())), 8, 16, QLatin1Char('0'));
}

// Fast forward and rewind become seek commands. An empty result tells the button handler to drop
// the press.
std::optional<MediaCommand> commandFor(wm::SystemMediaTransportControlsButton button) {
    using Button = wm::SystemMediaTransportControlsButton;
    switch (button) {
    case Button::Play: return MediaCommand::play;
    case Button::Pause: return MediaCommand::pause;
    case Button::Stop: return MediaCommand::stop;
    case Button::Next: return MediaCommand::next;
    case Button::Previous: return MediaCommand::previous;
    case Button::FastForward: return MediaCommand::seekForward;
    case Button::Rewind: return MediaCommand::seekBackward;
    default: return std::nullopt;  // record, channel up, channel down
    }
}

// The main window's handle. Its native window is made here if it has not been
// shown yet (the music screen can open before the first frame, with --music).
HWND mainWindow() {
    // The active window wins whatever its type; the search below runs only when the application
    // has none.
    QWidget* chosen = QApplication::activeWindow();
    if (!chosen) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->windowType() != Qt::Window) continue;
            // The first window is taken, then replaced only by a visible one while the choice is
            // hidden: of hidden A, visible B and visible C, B is chosen.
            if (!chosen || (w->isVisible() && !chosen->isVisible())) chosen = w;
        }
    }
    // winId() creates the native window when there is none yet, so a hidden widget yields a usable
    // handle too.
    return chosen ? reinterpret_cast<HWND>(chosen->window()->winId()) : nullptr;
}

// TimeSpan counts ticks of 100 ns: 1500 ms become 15,000,000 ticks.
TimeSpan millis(qint64 ms) { return std::chrono::duration_cast<TimeSpan>(std::chrono::milliseconds(ms)); }

// Runs `fn` on the UI thread later; from any thread.
void postToUi(std::function<void()> fn) {
    // Without an application object there is no event loop to run `fn`, and it is dropped. The
    // queued connection defers the call even when the caller is already on the UI thread.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

}  // namespace

struct WindowsSystemMedia::Controls {
    // Built empty with nullptr; start() fills it through the interop interface.
    wm::SystemMediaTransportControls smtc{nullptr};
    // The registration of the button handler, needed to remove it again.
    winrt::event_token buttons{};
    // The command handler, shared with the OS's button thread only through a
    // weak reference that is read on the UI thread.
    std::shared_ptr<std::function<void(MediaCommand)>> onCommand;
};

// Returns either the object and an empty text, or null and the reason. The order matters: COM has
// to be running before the factory is asked for, and the window must exist before controls can be
// bound to it.
SystemMedia::Start WindowsSystemMedia::start(SystemMediaHandlers handlers) {
    assertUiThread();
    try {
        if (!runtimeReady) {
            try {
                winrt::init_apartment(winrt::apartment_type::single_threaded);
            } catch (const winrt::hresult_error& error) {
                // COM already runs on this thread in the other model: the
                // controls work all the same.
                if (std::int32_t(error.code()) != std::int32_t(RPC_E_CHANGED_MODE)) throw;
            }
            // Reached only when COM is usable, so a start that failed above tries the setup again
            // next time.
            runtimeReady = true;
        }
        const HWND window = mainWindow();
        if (!window) return {nullptr, QStringLiteral("there is no main window to attach the media controls to")};

        // A desktop program has no CoreWindow, so the controls are requested for a window handle
        // through the interop factory.
        auto interop = winrt::get_activation_factory<wm::SystemMediaTransportControls,
                                                     ISystemMediaTransportControlsInterop>();
        auto controls = std::make_unique<Controls>();
        // A failed HRESULT is thrown as hresult_error here and ends as the error text of the catch
        // below.
        winrt::check_hresult(interop->GetForWindow(window, winrt::guid_of<wm::ISystemMediaTransportControls>(),
                                                   winrt::put_abi(controls->smtc)));
        wm::SystemMediaTransportControls& smtc = controls->smtc;
        smtc.IsPlayEnabled(true);
        smtc.IsPauseEnabled(true);
        smtc.IsStopEnabled(true);
        smtc.IsNextEnabled(true);
        smtc.IsPreviousEnabled(true);
        smtc.IsFastForwardEnabled(true);
        smtc.IsRewindEnabled(true);
        smtc.IsEnabled(false);  // on with the first track

        // This is the only lasting strong reference to the handler, so resetting it in the
        // destructor is enough to cut off later presses.
        controls->onCommand = std::make_shared<std::function<void(MediaCommand)>>(
            [onCommand = std::move(handlers.onCommand)](MediaCommand command) {
                if (onCommand) onCommand(command, std::nullopt, true);
            });
        std::weak_ptr<std::function<void(MediaCommand)>> weak = controls->onCommand;
        controls->buttons = smtc.ButtonPressed(
            [weak](const wm::SystemMediaTransportControls&,
                   const wm::SystemMediaTransportControlsButtonPressedEventArgs& args) {
                // The button is read on the OS's thread; only the plain command value travels to
                // the UI thread, not the event arguments.
                const std::optional<MediaCommand> command = commandFor(args.Button());
                if (!command) return;
                postToUi([weak, c = *command] {
                    // lock() also keeps the function alive during the call, even if the command
                    // leads to the destruction of this object.
                    if (const auto onCommand = weak.lock()) (*onCommand)(c);
                });
            });
        // The constructor is private, which std::make_unique could not reach.
        return {std::unique_ptr<SystemMedia>(new WindowsSystemMedia(std::move(controls))), QString()};
    } catch (const winrt::hresult_error& error) {
        // hresult_error does not derive from std::exception, so it needs a handler of its own.
        return {nullptr, describe(error)};
    } catch (const std::exception& error) {
        return {nullptr, QString::fromLocal8Bit(error.what())};
    }
}

WindowsSystemMedia::WindowsSystemMedia(std::unique_ptr<Controls> controls) : _controls(std::move(controls)) {}

WindowsSystemMedia::~WindowsSystemMedia() {
    _controls->onCommand.reset();  // presses still in flight find nobody
    try {
        // Passing the token instead of a handler removes the registration.
        _controls->smtc.ButtonPressed(_controls->buttons);
        // An empty key means the controls are already cleared and switched off. Exceptions from
        // these calls are caught, since one leaving a destructor would end the process.
        if (!_lastKey.isEmpty()) {
            _controls->smtc.DisplayUpdater().ClearAll();
            _controls->smtc.IsEnabled(false);
        }
    } catch (const winrt::hresult_error&) {
    }
}

// Metadata, status and timeline are compared separately, so a call in which none of them changed
// makes no call to the system.
void WindowsSystemMedia::update(const SystemMediaState& state) {
    wm::SystemMediaTransportControls& smtc = _controls->smtc;
    const NowPlaying& np = state.nowPlaying;
    if (!state.hasTrack) {
        // Repeated states without a track stop here, as the first one has already switched the
        // controls off.
        if (_lastKey.isEmpty()) return;
        _lastKey.clear();
        // Forgotten so that the next track pushes its status even if it equals the old one.
        _lastPlaying.reset();
        ++_metadataGeneration;  // a cover still opening is not shown
        try {
            smtc.DisplayUpdater().ClearAll();
            smtc.IsEnabled(false);
        } catch (const winrt::hresult_error&) {
        }
        return;
    }

    // The separators and the number keep the key from being empty even for a track without texts:
    // with track number 0 it is "||||0|". That matters because an empty key stands for controls
    // that are off.
    const QString key = np.title + QLatin1Char('|') + np.artist + QLatin1Char('|') + np.album + QLatin1Char('|') +
                        np.albumArtist + QLatin1Char('|') + QString::number(np.trackNumber) + QLatin1Char('|') + np.artUri;
    if (key != _lastKey) {
        // Coming from the off state, the controls are switched on before the first metadata is
        // pushed.
        if (_lastKey.isEmpty()) {
            try {
                smtc.IsEnabled(true);
            } catch (const winrt::hresult_error&) {
            }
        }
        // Stored before the push, so a push that fails is not repeated with each position update.
        _lastKey = key;
        _pushMetadata(np);
    }

    // An empty optional differs from both true and false, so the first state with a track always
    // sends its status.
    if (_lastPlaying != np.playing) {
        _lastPlaying = np.playing;
        try {
            smtc.PlaybackStatus(np.playing ? wm::MediaPlaybackStatus::Playing : wm::MediaPlaybackStatus::Paused);
        } catch (const winrt::hresult_error&) {
        }
    }

    // The cast cuts off fractions: 3.2 s and 3.9 s both give 3 and push once, 4.0 s pushes again.
    // A jump backwards into another second counts as a change as well.
    const qint64 second = std::chrono::duration_cast<std::chrono::seconds>(state.position).count();
    if (second != _lastSecond) {
        _lastSecond = second;
        // An unknown duration is sent as 0, which leaves the timeline without length.
        const qint64 end =
            state.duration ? std::chrono::duration_cast<std::chrono::milliseconds>(*state.duration).count() : 0;
        const qint64 at = std::chrono::duration_cast<std::chrono::milliseconds>(state.position).count();
        try {
            wm::SystemMediaTransportControlsTimelineProperties timeline;
            timeline.StartTime(millis(0));
            timeline.EndTime(millis(end));
            timeline.Position(millis(at));
            timeline.MinSeekTime(millis(0));
            timeline.MaxSeekTime(millis(end));
            smtc.UpdateTimelineProperties(timeline);
        } catch (const winrt::hresult_error&) {
        }
    }
}

void WindowsSystemMedia::_pushMetadata(const NowPlaying& np) {
    // Raised before anything can fail, so a cover still opening for the previous track is outdated
    // from here on.
    const quint64 generation = ++_metadataGeneration;
    try {
        wm::SystemMediaTransportControlsDisplayUpdater updater = _controls->smtc.DisplayUpdater();
        // The type comes first: the music properties belong to it.
        updater.Type(wm::MediaPlaybackType::Music);
        wm::MusicDisplayProperties music = updater.MusicProperties();
        music.Title(toHString(np.title));
        music.Artist(toHString(np.artist));
        music.AlbumTitle(toHString(np.album));
        music.AlbumArtist(toHString(np.albumArtist));
        // A negative number would wrap around in the unsigned type, -1 to 4294967295; it is sent
        // as 0 instead.
        music.TrackNumber(quint32(std::max(0, np.trackNumber)));
        // Removes the previous track's cover, which would otherwise stay if the new track has none
        // or its cover cannot be opened.
        updater.Thumbnail(nullptr);
    } catch (const winrt::hresult_error&) {
        // Without _commit() the properties set so far are not published.
        return;
    }
    if (np.artUri.isEmpty())
        _commit(generation);
    else
        _showThumbnail(np.artUri, generation);
}

// A cover is a local file: the controls take it as a storage file, which is
// opened asynchronously. The texts are shown together with it, or without it
// when it cannot be opened.
void WindowsSystemMedia::_showThumbnail(const QString& artUri, quint64 generation) {
    const QUrl url(artUri);
    std::weak_ptr<int> alive = _alive;
    // Runs on the UI thread. `alive` is tested first because `this` may be gone by then, and
    // reading the generation would already touch it.
    auto finish = [this, alive, generation](std::optional<StorageFile> file) {
        if (alive.expired() || generation != _metadataGeneration) return;
        try {
            if (file) _controls->smtc.DisplayUpdater().Thumbnail(RandomAccessStreamReference::CreateFromFile(*file));
        } catch (const winrt::hresult_error&) {
        }
        _commit(generation);
    };
    try {
        // Other addresses are passed on as a URI reference, which needs no file to be opened here,
        // so the commit follows at once.
        if (!url.isLocalFile()) {
            _controls->smtc.DisplayUpdater().Thumbnail(
                RandomAccessStreamReference::CreateFromUri(winrt::Windows::Foundation::Uri(toHString(artUri))));
            _commit(generation);
            return;
        }
        IAsyncOperation<StorageFile> opening =
            StorageFile::GetFileFromPathAsync(toHString(QDir::toNativeSeparators(url.toLocalFile())));
        // Completion comes on a thread of the OS; the rest is done on ours.
        opening.Completed([finish](const IAsyncOperation<StorageFile>& operation, AsyncStatus status) {
            std::optional<StorageFile> file;
            // A cancelled or failed opening leaves `file` empty; finish() still runs, so the texts
            // appear without a cover.
            if (status == AsyncStatus::Completed) {
                try {
                    file = operation.GetResults();
                } catch (const winrt::hresult_error&) {
                }
            }
            postToUi([finish, file] { finish(file); });
        });
    } catch (const winrt::hresult_error&) {
        // Reached when the request itself throws, for example on a malformed URI; the texts are
        // still published.
        _commit(generation);
    }
}

// Update() is what makes the collected texts and cover visible together. An outdated generation
// leaves that to the newer push.
void WindowsSystemMedia::_commit(quint64 generation) {
    if (generation != _metadataGeneration) return;
    try {
        _controls->smtc.DisplayUpdater().Update();
    } catch (const winrt::hresult_error&) {
    }
}

namespace detail {

// The scheduler is not needed here: the caller drives the updates, and presses arrive as events.
SystemMedia::Start startPlatformSystemMedia(SystemMediaHandlers handlers, Scheduler&) {
    return WindowsSystemMedia::start(std::move(handlers));
}

}  // namespace detail

}  // namespace tovalin
