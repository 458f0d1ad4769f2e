#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

class QStackedLayout;
class QLabel;

namespace tovalin {

// One open-source native component the program ships as a separate library.
struct LicenceComponent {
    QString name;
    // A fixed text, or "libheif", "libde265" or "dav1d": then the loaded
    // library is asked (versionFor).
    QString version;
    QString licence;  // SPDX identifier
    QString role;
    QString file;     // licence text under ":/assets/licenses/"
    bool lgpl = false;
};

// The components in display order.
const std::vector<LicenceComponent>& licenceComponents();

// The version shown for a component: its fixed text, else what the loaded
// library reports, else the fallback for the running system, else "not
// bundled on this platform". May load the HEIF libraries.
QString versionFor(const LicenceComponent& component);
// What "libheif", "libde265" or "dav1d" itself reports, or none.
std::optional<QString> runtimeVersion(const QString& which);

// A licence text shipped with the program ("LGPL-3.0.txt" ...), or none.
std::optional<QString> loadLicenceText(const QString& file);

// The program's licence registry, listed by the toolkit licences page: one
// entry per package with its licence text in paragraphs.
struct LicenceEntry {
    QStringList packages;
    QStringList paragraphs;
};
// Registers the native components' licences with the registry, evaluated
// when the registry is read. Called once at start; further calls do nothing.
void registerNativeLicences();
// Every registered licence, each source evaluated now.
std::vector<LicenceEntry> registeredLicences();

// The licences screen: the components with their licences, roles and
// versions (recomputed whenever the screen is built), each row opening its
// licence text; a row opening the toolkit's licences; the written offer of
// source code for the LGPL components. Back (or Escape) leaves a text page
// for the list, and the list for whoever opened the screen (`closed`).
// UI thread only.
class LicencesScreen : public QWidget {
    Q_OBJECT
public:
    explicit LicencesScreen(QWidget* parent = nullptr);

    // Opens the licence text page of `component`; false (and nothing opens)
    // when its text cannot be loaded or the screen is no longer shown.
    bool _showText(const LicenceComponent& component);
    // The page listing every registered licence, with Qt's own licence.
    void _showToolkitLicences();
    // Back from a text page to the list; from the list, `closed`.
    void back();

    QWidget* currentPage() const;
    int pageCount() const;

Q_SIGNALS:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* _page(const QString& title, QWidget* body);
    QWidget* _listPage();
    void _push(QWidget* page);

    QStackedLayout* _stack = nullptr;
};

}  // namespace tovalin
