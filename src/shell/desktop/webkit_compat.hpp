#pragma once

// GTK and WebKitGTK version differences, kept in this one place.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kestrova::shell::compat {

// Runs a script in the page; `done` is called once it has run or failed, and
// hands its result to finish_script.
inline void evaluate_script(WebKitWebView* view, const char* script, gssize length, GAsyncReadyCallback done,
                            gpointer data) {
#if WEBKIT_CHECK_VERSION(2, 40, 0)
    webkit_web_view_evaluate_javascript(view, script, length, nullptr, nullptr, nullptr, done, data);
#else
    (void)length;
    webkit_web_view_run_javascript(view, script, nullptr, done, data);
#endif
}

// Lets go of a script's result.
inline void finish_script(GObject* view, GAsyncResult* result) {
#if WEBKIT_CHECK_VERSION(2, 40, 0)
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
        g_object_unref(value);
#else
    if (WebKitJavascriptResult* value = webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
        webkit_javascript_result_unref(value);
#endif
}

}  // namespace kestrova::shell::compat
