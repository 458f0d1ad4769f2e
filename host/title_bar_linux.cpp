/*
 * Asks for a dark window frame by setting a text property on the X11 window; without XCB in the
 * build, or on another platform such as Wayland, it does nothing.
 */
#include "main_window.h"

#include <QGuiApplication>
#include <QWidget>

#if defined(TVL_HAVE_XCB)
#include <xcb/xcb.h>
#endif

namespace tovalin {

void applyTitleBarTheme(QWidget& window) {
#if defined(TVL_HAVE_XCB)
    // GTK-based window managers read this property to draw a dark frame.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* c = x11->connection();
    static const char name[] = "_GTK_THEME_VARIANT";
    // The 0 has the server create the atom if no client has yet; the length leaves out the
    // terminating null.
    xcb_intern_atom_reply_t* variant =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
    xcb_intern_atom_reply_t* utf8 = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "UTF8_STRING"), nullptr);
    if (variant && utf8) {
        static const char dark[] = "dark";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), variant->atom,
                            utf8->atom, 8, sizeof(dark) - 1, dark);
        xcb_flush(c);
    }
    // The caller owns xcb replies; free also accepts the null of a failed request.
    free(variant);
    free(utf8);
#else
    Q_UNUSED(window);
#endif
}

}  // namespace tovalin
