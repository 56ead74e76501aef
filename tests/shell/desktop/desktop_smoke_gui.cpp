// Opens the real window under Xvfb with the real back end: the page loads from
// the app scheme under its policy and the shell appears, which it does only
// once workspaces_load has answered. Closing the window then waits for the
// page to save the workspaces.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

#include "shell/desktop/desktop_frontend.hpp"
#include "storage/workspace_store.hpp"
#include "tests/shell/desktop/whole_app.hpp"

namespace kestrova::shell {
namespace {

// How often the page is read while waiting for the shell, and for how long.
constexpr guint poll_ms = 50;
constexpr int max_polls = 600;

struct SmokeProbe {
    DesktopFrontend* frontend;
    std::filesystem::path store;
    int polls = 0;
    std::string tab;
    bool held = false;
};

// Asks the shown shell's window to close, as its close button does, with no
// workspaces file left on disk: only the save on close can bring it back.
void close_window(SmokeProbe* probe) {
    std::filesystem::remove(probe->store);
    gtk_window_close(GTK_WINDOW(probe->frontend->window()));
    probe->held = probe->frontend->window() != nullptr;
}

void read_tab(GObject* view, GAsyncResult* result, gpointer data);

// The first workspace tab's name, once the shell is shown.
void poll_later(SmokeProbe* probe) {
    g_timeout_add(
        poll_ms,
        [](gpointer data) -> gboolean {
            auto* probe = static_cast<SmokeProbe*>(data);
            const char* script = "document.querySelector('.app .tab-name')?.textContent ?? ''";
            webkit_web_view_evaluate_javascript(probe->frontend->view(), script, -1, nullptr, nullptr, nullptr,
                                                read_tab, probe);
            return G_SOURCE_REMOVE;
        },
        probe);
}

void read_tab(GObject* view, GAsyncResult* result, gpointer data) {
    auto* probe = static_cast<SmokeProbe*>(data);
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
        char* text = jsc_value_to_string(value);
        probe->tab = text;
        g_free(text);
        g_object_unref(value);
    }
    if (!probe->tab.empty() && probe->frontend->page_ready())
        close_window(probe);
    else if (++probe->polls >= max_polls)
        gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    else
        poll_later(probe);
}

TEST(DesktopWindow, ShowsTheShellAndSavesBeforeClosing) {
    testing::WholeApp whole;
    ASSERT_EQ(whole.setup(), std::nullopt);

    SmokeProbe probe{&whole.frontend, *whole.app.state<storage::WorkspaceStore>()->path()};
    whole.frontend.dispatch([&] { poll_later(&probe); });
    whole.run();
    EXPECT_EQ(probe.tab, "Kestrova");
    EXPECT_TRUE(probe.held) << "the window waits for the page";
    EXPECT_TRUE(std::filesystem::exists(probe.store)) << "the page saved before the window closed";
}

}  // namespace
}  // namespace kestrova::shell
