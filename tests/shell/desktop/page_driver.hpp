// Drives the page of the real window from a test running on the window's
// thread: scripts are evaluated in the web view and waited for by running the
// main loop, and keys go in as real key events through GDK.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::shell::testing {

// How often a condition is read, and how many reads before giving up: two
// minutes at least, since a software-rendered window beside a full test run
// took more than the 30 s this used to allow to show a long burst.
constexpr guint poll_ms = 50;
constexpr int max_polls = 2400;

// Runs `script` and hands its result as text to `then` (empty when it could
// not run or threw; why goes to the test's output).
inline void evaluate(WebKitWebView* view, const std::string& script, std::function<void(const std::string&)> then) {
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* then = static_cast<std::function<void(const std::string&)>*>(data);
            std::string text;
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
                char* chars = jsc_value_to_string(value);
                text = chars;
                g_free(chars);
                g_object_unref(value);
            } else {
                // Once per kind of failure: a condition polled through a reload fails many times alike.
                static std::string last;
                const std::string reason = error ? error->message : "no reason given";
                if (reason != last) g_printerr("a page script failed: %s\n", reason.c_str());
                last = reason;
                g_clear_error(&error);
            }
            (*then)(text);
            delete then;
        },
        new std::function<void(const std::string&)>(std::move(then)));
}

// Runs `step` on the window's thread after one poll interval.
inline void later(std::function<void()> step) {
    g_timeout_add(
        poll_ms,
        [](gpointer data) -> gboolean {
            auto* step = static_cast<std::function<void()>*>(data);
            (*step)();
            delete step;
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(step)));
}

// The visible top-level window of `type` (a file chooser, a message dialog), or null.
inline GtkWidget* shown_window(GType type) {
    GtkWidget* shown = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            shown = GTK_WIDGET(item->data);
    g_list_free(windows);
    return shown;
}

// Runs the main loop until `done` holds.
inline void iterate_until(const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// `script`'s result as text, evaluated from inside a step on the window's thread.
inline std::string evaluate_now(WebKitWebView* view, const std::string& script) {
    std::optional<std::string> answer;
    evaluate(view, script, [&](const std::string& text) { answer = text; });
    iterate_until([&] { return answer.has_value(); });
    return *answer;
}

// Polls `holds` until it is true, running the main loop in between; false when
// it never was within max_polls.
inline bool poll_until(const std::function<bool()>& holds) {
    for (int poll = 0; poll < max_polls; ++poll) {
        if (holds()) return true;
        bool waited = false;
        later([&] { waited = true; });
        iterate_until([&] { return waited; });
    }
    return false;
}

// Polls `condition` (a script yielding a boolean) until it holds.
inline bool wait_until(WebKitWebView* view, const std::string& condition) {
    return poll_until([&] { return evaluate_now(view, condition) == "true"; });
}

// A script clicking the first `selector` in `scope` whose text ends with
// `text` (a badge may come before it); it yields whether there was one.
inline std::string click_text(const std::string& text, const std::string& selector = "button",
                              const std::string& scope = "document") {
    return "(() => { const found = [...(" + scope + ")?.querySelectorAll('" + selector +
           "') ?? []].find((e) => e.textContent.trim().endsWith('" + text + "')); found?.click(); return !!found; })()";
}

// GDK's key helper sends core X key events, which GDK ignores while it reads
// input through XInput 2; this must be set before GTK opens the display.
inline const bool core_key_events = g_setenv("GDK_CORE_DEVICE_EVENTS", "1", TRUE);

// Types `text` into the focused element of the page as real key presses
// ("\n" is Return, "\t" Tab); shifted characters get Shift from the key map.
inline void type_keys(WebKitWebView* view, std::string_view text) {
    gtk_widget_grab_focus(GTK_WIDGET(view));
    for (const char c : text) {
        const guint keyval = c == '\n'   ? GDK_KEY_Return
                             : c == '\t' ? GDK_KEY_Tab
                                         : gdk_unicode_to_keyval(static_cast<unsigned char>(c));
        gtk_test_widget_send_key(GTK_WIDGET(view), keyval, GdkModifierType(0));
    }
}

}  // namespace kestrova::shell::testing
