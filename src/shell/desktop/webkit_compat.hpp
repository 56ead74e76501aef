#pragma once

// GTK and WebKitGTK version differences, kept in this one place.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kestrova::shell::compat {

// Runs a script in the page and ignores its result.
inline void evaluate_script(WebKitWebView* view, const char* script, gssize length) {
#if WEBKIT_CHECK_VERSION(2, 40, 0)
    webkit_web_view_evaluate_javascript(view, script, length, nullptr, nullptr, nullptr, nullptr, nullptr);
#else
    (void)length;
    webkit_web_view_run_javascript(view, script, nullptr, nullptr, nullptr);
#endif
}

}  // namespace kestrova::shell::compat
