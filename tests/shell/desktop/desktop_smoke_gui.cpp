// Opens the real window under Xvfb with the real back end: the page loads from
// the app scheme under its policy and the shell appears, which it does only
// once workspaces_load has answered.
#include <gtest/gtest.h>

#include <string>

#include <webkit2/webkit2.h>

#include "app/app_setup.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/managed_states.hpp"
#include "app/window_events.hpp"
#include "shell/desktop/desktop_frontend.hpp"

namespace kestrova::shell {
namespace {

// How often the page is read while waiting for the shell, and for how long.
constexpr guint poll_ms = 50;
constexpr int max_polls = 600;

struct Probe {
    DesktopFrontend* frontend;
    int polls = 0;
    std::string tab;
};

void read_tab(GObject* view, GAsyncResult* result, gpointer data);

// The first workspace tab's name, once the shell is shown.
void poll_later(Probe* probe) {
    g_timeout_add(poll_ms, [](gpointer data) -> gboolean {
        auto* probe = static_cast<Probe*>(data);
        const char* script = "document.querySelector('.app .tab-name')?.textContent ?? ''";
        webkit_web_view_evaluate_javascript(probe->frontend->view(), script, -1, nullptr, nullptr, nullptr,
                                            read_tab, probe);
        return G_SOURCE_REMOVE;
    }, probe);
}

void read_tab(GObject* view, GAsyncResult* result, gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
        char* text = jsc_value_to_string(value);
        probe->tab = text;
        g_free(text);
        g_object_unref(value);
    }
    if (!probe->tab.empty() || ++probe->polls >= max_polls)
        gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    else
        poll_later(probe);
}

TEST(DesktopWindow, ShowsTheShellWithTheDefaultWorkspace) {
    DesktopFrontend frontend;
    app::AppHandle app(frontend);
    app::register_managed_states(app);
    app::Dispatcher dispatcher(app::command_table(), app, 2);
    frontend.set_dispatcher(dispatcher);
    ASSERT_EQ(app::app_setup(app), std::nullopt);

    Probe probe{&frontend, 0, {}};
    frontend.dispatch([&] { poll_later(&probe); });
    frontend.run([&] { app::window_event_listener(app, app::WindowEvent::destroyed); });
    EXPECT_EQ(probe.tab, "Kestrova");
}

}  // namespace
}  // namespace kestrova::shell
