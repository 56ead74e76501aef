// A second start brings the real window "main" forward, and only that window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/commands/dispatcher.hpp"
#include "shell/desktop/desktop_frontend.hpp"
#include "shell/desktop/desktop_windows.hpp"

namespace kestrova::shell {
namespace {

TEST(DesktopWindows, ASecondStartShowsTheHiddenMainWindow) {
    DesktopFrontend frontend;
    app::AppHandle app(frontend);
    app::Dispatcher dispatcher(app::CommandTable{}, app, 1);
    frontend.set_dispatcher(dispatcher);
    DesktopWindows windows(frontend);
    EXPECT_EQ(windows.window("main"), nullptr) << "no window before the loop builds it";

    // Starts false, so the test also fails if the dispatched step never runs.
    bool shown = false;
    // Queued before run() and carried out by its loop, once there is a window to hide.
    frontend.dispatch([&] {
        EXPECT_EQ(windows.window("other"), nullptr);
        // Without hiding it first, a window already visible would pass the check below even if the
        // focus call did nothing.
        gtk_widget_hide(frontend.window());
        app::second_instance_focus(windows, {"kestrova"}, "/");
        shown = gtk_widget_get_visible(frontend.window());
        // Nothing else in this test ends the loop, so run() returns through this; visibility has
        // to be read before it.
        gtk_widget_destroy(frontend.window());
    });
    frontend.run([] {});
    EXPECT_TRUE(shown);
    EXPECT_EQ(windows.window("main"), nullptr) << "a destroyed window is not brought forward";
}

}  // namespace
}  // namespace kestrova::shell
