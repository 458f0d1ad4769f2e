#pragma once

// libmpv is opened at run time, the first time a player is made, so that a
// start on a folder of photos never pays for loading it and its codecs. Its
// headers give the types; every call goes through this table.

#include <QString>
#include <QStringList>
#include <mpv/client.h>
#include <mpv/render_gl.h>
#include <optional>

namespace tovalin {

// The libmpv functions the program calls, named after them without "mpv_".
struct MpvApi {
    decltype(&::mpv_client_api_version) clientApiVersion = nullptr;
    decltype(&::mpv_error_string) errorString = nullptr;
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&::mpv_set_option) setOption = nullptr;
    decltype(&::mpv_set_option_string) setOptionString = nullptr;
    decltype(&::mpv_request_log_messages) requestLogMessages = nullptr;
    decltype(&::mpv_observe_property) observeProperty = nullptr;
    decltype(&::mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&::mpv_wait_event) waitEvent = nullptr;
    decltype(&::mpv_command) command = nullptr;
    decltype(&::mpv_command_async) commandAsync = nullptr;
    decltype(&::mpv_set_property_string) setPropertyString = nullptr;
    decltype(&::mpv_set_property_async) setPropertyAsync = nullptr;
    decltype(&::mpv_get_property_async) getPropertyAsync = nullptr;
    decltype(&::mpv_render_context_create) renderContextCreate = nullptr;
    decltype(&::mpv_render_context_set_update_callback) renderContextSetUpdateCallback = nullptr;
    decltype(&::mpv_render_context_update) renderContextUpdate = nullptr;
    decltype(&::mpv_render_context_render) renderContextRender = nullptr;
    decltype(&::mpv_render_context_free) renderContextFree = nullptr;
    decltype(&::mpv_render_context_get_info) renderContextGetInfo = nullptr;

    // Opens the first of `files` that the loader accepts and binds every
    // function. None when no file opens, a function is missing or the
    // library's client API is of another major version than our headers
    // (its structures would not match); `error` then says why.
    static std::optional<MpvApi> load(const QStringList& files, QString* error);
};

// libmpv for the whole program: loaded by the first call, from any thread
// (the others wait for it), and never unloaded. Null when it could not be
// loaded; `error`, when given, then reads "libmpv could not be loaded: "
// followed by the loader's reason.
const MpvApi* mpvApi(QString* error = nullptr);

// The files tried: libmpv's run-time name on this system.
QStringList defaultMpvLibraryFiles();

// Replaces the files the first mpvApi() call tries; no effect after it. For
// tests of a system without libmpv, which run in a process of their own.
void setMpvLibraryFiles(const QStringList& files);

}  // namespace tovalin
