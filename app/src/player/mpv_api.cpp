/*
 * Opens libmpv at run time and fills a table of function pointers that the rest of the program
 * calls through. mpvApi() runs MpvApi::load() once and keeps either the table or an error text in
 * one static object, which later calls only read. load() tries the files in order, binds each
 * function by name and compares the major versions, so a table is handed out complete or not at
 * all. A replacement file list has to be set before the first mpvApi() call, as load() gets the
 * list only then.
 */
#include "src/player/mpv_api.h"

#include "src/native/dynamic_library.h"

#include <QDebug>
#include <mutex>

namespace tovalin {

namespace {

// Fn is deduced from the table's field, so the cast takes its type from libmpv's header. The
// compiler can't check that the name fits the field: a mismatched pair binds without complaint and
// calls the wrong function. A missing symbol is noted, not fatal here, so that load() can list
// them all in one error.
template <typename Fn>
void bind(const DynamicLibrary& lib, const char* name, Fn& slot, QStringList& missing) {
    slot = reinterpret_cast<Fn>(lib.symbol(name));
    if (!slot) missing << QLatin1String(name);
}

struct Shared {
    std::once_flag once;
    QStringList files = defaultMpvLibraryFiles();
    std::optional<MpvApi> api;
    QString error;
};

// A local static is built on first use, under the language's own lock, so callers on several
// threads get the same fully made object.
Shared& shared() {
    static Shared s;
    return s;
}

}  // namespace

QStringList defaultMpvLibraryFiles() {
#if defined(Q_OS_WIN)
    return {QStringLiteral("libmpv-2.dll"), QStringLiteral("mpv-2.dll")};
#else
    return {QStringLiteral("libmpv.so.2")};
#endif
}

// Takes no lock, so it must not run alongside a first mpvApi() call on another thread.
void setMpvLibraryFiles(const QStringList& files) { shared().files = files; }

std::optional<MpvApi> MpvApi::load(const QStringList& files, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    std::optional<DynamicLibrary> lib;
    QString reason;
    for (const QString& file : files) {
        QString why;
        lib = DynamicLibrary::open(file, &why);
        if (lib) break;
        // The first file's reason is the one that names the usual library.
        if (reason.isEmpty()) reason = why;
    }
    // An empty list never enters the loop and leaves no reason, hence the fallback text.
    if (!lib) return fail(reason.isEmpty() ? QStringLiteral("no library file to try") : reason);

    MpvApi api;
    QStringList missing;
    bind(*lib, "mpv_client_api_version", api.clientApiVersion, missing);
    bind(*lib, "mpv_error_string", api.errorString, missing);
    bind(*lib, "mpv_create", api.create, missing);
    bind(*lib, "mpv_initialize", api.initialize, missing);
    bind(*lib, "mpv_terminate_destroy", api.terminateDestroy, missing);
    bind(*lib, "mpv_set_option", api.setOption, missing);
    bind(*lib, "mpv_set_option_string", api.setOptionString, missing);
    bind(*lib, "mpv_request_log_messages", api.requestLogMessages, missing);
    bind(*lib, "mpv_observe_property", api.observeProperty, missing);
    bind(*lib, "mpv_set_wakeup_callback", api.setWakeupCallback, missing);
    bind(*lib, "mpv_wait_event", api.waitEvent, missing);
    bind(*lib, "mpv_command", api.command, missing);
    bind(*lib, "mpv_command_async", api.commandAsync, missing);
    bind(*lib, "mpv_set_property_string", api.setPropertyString, missing);
    bind(*lib, "mpv_set_property_async", api.setPropertyAsync, missing);
    bind(*lib, "mpv_get_property_async", api.getPropertyAsync, missing);
    bind(*lib, "mpv_render_context_create", api.renderContextCreate, missing);
    bind(*lib, "mpv_render_context_set_update_callback", api.renderContextSetUpdateCallback, missing);
    bind(*lib, "mpv_render_context_update", api.renderContextUpdate, missing);
    bind(*lib, "mpv_render_context_render", api.renderContextRender, missing);
    bind(*lib, "mpv_render_context_free", api.renderContextFree, missing);
    bind(*lib, "mpv_render_context_get_info", api.renderContextGetInfo, missing);
    if (!missing.isEmpty()) return fail(QStringLiteral("missing ") + missing.join(QStringLiteral(", ")));

    // Within a major version libmpv only adds to its interface; another
    // major version may lay out the events and nodes differently.
    const unsigned long version = api.clientApiVersion();
    // The major number is in the upper 16 bits, the minor in the lower: 0x20003 gives 2 and 3, and
    // passes against headers of 0x20001.
    if ((version >> 16) != (MPV_CLIENT_API_VERSION >> 16)) {
        return fail(QStringLiteral("client API %1.%2, built for %3.x")
                        .arg(version >> 16)
                        .arg(version & 0xffff)
                        .arg(MPV_CLIENT_API_VERSION >> 16));
    }
    return api;
}

const MpvApi* mpvApi(QString* error) {
    Shared& s = shared();
    // A failed load also uses up the flag: it is not tried again, and later callers get the stored
    // text.
    std::call_once(s.once, [&s] {
        QString why;
        s.api = MpvApi::load(s.files, &why);
        if (!s.api) {
            s.error = QStringLiteral("libmpv could not be loaded: ") + why;
            qDebug().noquote() << "TVLN" << s.error;
        }
    });
    if (!s.api && error) *error = s.error;
    return s.api ? &*s.api : nullptr;
}

}  // namespace tovalin
