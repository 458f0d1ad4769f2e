#pragma once

#include "screens/music/music_folder_pick.h"
#include "src/settings.h"

#include <QPointer>
#include <memory>
#include <QWidget>
#include <optional>

class QStackedLayout;

namespace tovalin {

class Library;
class MusicHub;
class ResumeStore;
class ViewRotationStore;
class SourcePickerScreen;
class ViewerScreen;

// The operating system's folder picker with the confirm text "Add", for the
// music screen's Add folder.
MusicFolderPick pickMusicFolder(QWidget* parent = nullptr);

// The root of the user interface: shows the source picker or the open
// source, owns the one open source, pushes pages (the music screen) above
// the home screen and applies sort changes. UI thread only.
class TovalinApp : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Shown on the picker when the command line named something that
        // could not be opened.
        QString pickerMessage;
        // A file to show first when the initial source opens (started from a
        // file manager on one file).
        QString focusPath;
    };

    TovalinApp(Settings& settings, std::optional<MediaSource> initialSource, Options options = {},
               QWidget* parent = nullptr);
    ~TovalinApp() override;

    void _open(const MediaSource& source);
    // A folder or file handed over by a later start: opens `source` and shows
    // `focusPath` (may be empty) once indexed.
    void openAt(const MediaSource& source, const QString& focusPath);
    // The picker with `message`, for a handed-over path that cannot be opened.
    void showPickerMessage(const QString& message);
    void _setSort(const SortSpec& sort);
    void changeFolder();
    // Pushes the music screen above the home screen once the music hub is
    // ready, and pops it when the user leaves it. Does nothing while it is
    // already shown.
    void _openMusic();
    QWidget* musicPage() const { return _musicPage; }
    // The information pages, pushed above the home screen.
    void showFormats();
    void showLicences();

    const std::optional<MediaSource>& openSource() const { return _source; }
    // The open library; at most one exists at a time.
    Library* library() const { return _library.get(); }
    bool showPicker() const { return _showPicker; }

    // The page navigator: `page` is shown above everything until popped.
    void pushPage(QWidget* page);
    void popPage(QWidget* page);
    int pageCount() const;

    // The viewer's own data in the app-data folder: the view rotations and
    // where each folder was left.
    ViewRotationStore& rotations() const { return *_rotations; }
    ResumeStore& resume() const { return *_resume; }

    // The first screen has something settled to show (the picker, or the
    // open source's first photo under way, a card or its empty text).
    bool hasFirstContent() const { return _firstContent; }

Q_SIGNALS:
    void changed();
    // Once, when hasFirstContent() turns true.
    void firstContent();

private:
    void _rebuild();
    void _showMusic(MusicHub& hub);
    // Shows the file named on the command line as soon as the scan has it.
    void _focusWhenIndexed(ViewerScreen* viewer);

    void _markFirstContent();

    Settings& _settings;
    std::unique_ptr<ViewRotationStore> _rotations;
    std::unique_ptr<ResumeStore> _resume;
    bool _firstContent = false;
    std::optional<MediaSource> _source;
    std::unique_ptr<Library> _library;
    bool _showPicker = false;
    QString _focusPath;
    QString _pickerMessage;
    QStackedLayout* _pages = nullptr;
    QPointer<QWidget> _home;
    QPointer<QWidget> _musicPage;
    bool _musicOpening = false;
};

}  // namespace tovalin
