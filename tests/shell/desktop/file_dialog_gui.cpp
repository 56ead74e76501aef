// The page's folder picker opens the system's file chooser over the window and
// hears the user's answer (here: cancel).
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>

#include "app/commands/dispatcher.hpp"
#include "shell/desktop/desktop_frontend.hpp"

namespace kestrova::shell {
namespace {

constexpr guint poll_ms = 50;
constexpr int max_polls = 600;

struct Probe {
    DesktopFrontend* frontend;
    int polls = 0;
    std::string chooser_title;
    std::string answer;
};

// Runs `script` and hands its text result to `then`.
void evaluate(Probe* probe, const char* script, void (*then)(Probe*, const std::string&)) {
    struct Call {
        Probe* probe;
        void (*then)(Probe*, const std::string&);
    };
    webkit_web_view_evaluate_javascript(
        probe->frontend->view(), script, -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto* call = static_cast<Call*>(data);
            std::string text;
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
                char* chars = jsc_value_to_string(value);
                text = chars;
                g_free(chars);
                g_object_unref(value);
            }
            call->then(call->probe, text);
            delete call;
        },
        new Call{probe, then});
}

void later(Probe* probe, void (*step)(Probe*)) {
    struct Step {
        Probe* probe;
        void (*step)(Probe*);
    };
    g_timeout_add(
        poll_ms,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Step*>(data);
            s->step(s->probe);
            delete s;
            return G_SOURCE_REMOVE;
        },
        new Step{probe, step});
}

void finish(Probe* probe) { gtk_widget_destroy(probe->frontend->window()); }

bool gave_up(Probe* probe) {
    if (++probe->polls < max_polls) return false;
    finish(probe);
    return true;
}

void read_answer(Probe* probe) {
    evaluate(probe, "window.__answer ?? ''", [](Probe* probe, const std::string& text) {
        probe->answer = text;
        if (!text.empty() || gave_up(probe)) return finish(probe);
        later(probe, read_answer);
    });
}

// Cancels the chooser once it is on screen.
void cancel_chooser(Probe* probe) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        if (!GTK_IS_FILE_CHOOSER_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
        probe->chooser_title = gtk_window_get_title(GTK_WINDOW(item->data));
        gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
    }
    g_list_free(windows);
    if (!probe->chooser_title.empty()) return later(probe, read_answer);
    if (!gave_up(probe)) later(probe, cancel_chooser);
}

void open_picker(Probe* probe) {
    // The view starts on an empty document; wait for the app's own page.
    evaluate(probe, "location.protocol + document.readyState", [](Probe* probe, const std::string& state) {
        if (state != "kestrova:complete") {
            if (!gave_up(probe)) later(probe, open_picker);
            return;
        }
        evaluate(probe,
                 "window.webkit.messageHandlers.kestrova.postMessage(JSON.stringify({type: 'dialog', save: false, "
                 "directory: true, title: 'Escolher pasta do projeto', defaultPath: null}))"
                 ".then((text) => { window.__answer = text; }); 'asked'",
                 [](Probe* probe, const std::string&) { later(probe, cancel_chooser); });
    });
}

TEST(DesktopWindow, TheFolderPickerAnswersNullWhenCancelled) {
    DesktopFrontend frontend;
    app::AppHandle app(frontend);
    app::Dispatcher dispatcher(app::CommandTable{}, app, 1);
    frontend.set_dispatcher(dispatcher);

    Probe probe{&frontend};
    frontend.dispatch([&] { later(&probe, open_picker); });
    frontend.run([] {});
    EXPECT_EQ(probe.chooser_title, "Escolher pasta do projeto");
    EXPECT_EQ(probe.answer, R"({"ok":true,"value":null})");
}

}  // namespace
}  // namespace kestrova::shell
