// Opens the real window under Xvfb: the page loads from the app scheme under its
// policy, calls one command and shows the answer.
#include <gtest/gtest.h>

#include <string>

#include <webkit2/webkit2.h>

#include "app/commands/dispatcher.hpp"
#include "shell/desktop/desktop_frontend.hpp"

namespace kestrova::shell {
namespace {

// How often the page's status is read while waiting for it, and for how long.
constexpr guint poll_ms = 50;
constexpr int max_polls = 600;

struct Probe {
    DesktopFrontend* frontend;
    int polls = 0;
    std::string status;
};

void read_status(GObject* view, GAsyncResult* result, gpointer data);

// Reads the page's status once the page marked its call done.
void poll_later(Probe* probe) {
    g_timeout_add(poll_ms, [](gpointer data) -> gboolean {
        auto* probe = static_cast<Probe*>(data);
        const char* script =
            "document.body.dataset.call === 'done' ? document.getElementById('status').textContent : ''";
        webkit_web_view_evaluate_javascript(probe->frontend->view(), script, -1, nullptr, nullptr, nullptr,
                                            read_status, probe);
        return G_SOURCE_REMOVE;
    }, probe);
}

void read_status(GObject* view, GAsyncResult* result, gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
        char* text = jsc_value_to_string(value);
        probe->status = text;
        g_free(text);
        g_object_unref(value);
    }
    if (!probe->status.empty() || ++probe->polls >= max_polls)
        gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    else
        poll_later(probe);
}

TEST(DesktopWindow, LoadsThePageAndAnswersACall) {
    DesktopFrontend frontend;
    app::AppHandle app(frontend);
    app::CommandTable table;
    table.add({"onboarding_seen", {}, app::supplies_app_handle, app::RunKind::at_once, "boolean",
               false, [](const app::CommandCall&) { return std::string("true"); }});
    app::Dispatcher dispatcher(std::move(table), app, 1);
    frontend.set_dispatcher(dispatcher);

    Probe probe{&frontend};
    frontend.dispatch([&] { poll_later(&probe); });
    frontend.run([] {});
    EXPECT_EQ(probe.status, "onboarding_seen: true");
}

}  // namespace
}  // namespace kestrova::shell
