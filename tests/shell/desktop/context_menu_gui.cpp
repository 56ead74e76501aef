// A right click in the real window: the page's own places show no WebKit menu,
// and where the user types the editing items stay without the navigation ones.
// The instance dialog clicked into on the way has nothing to scroll sideways:
// WebKit counts the room its form keeps for focus rings, in the dialog's
// padding, as width to scroll, and showed a horizontal scroll bar for it.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/shell/desktop/page_driver.hpp"
#include "tests/shell/desktop/whole_app.hpp"

namespace kestrova::shell {
namespace {

using testing::click_text;
using testing::evaluate_now;
using testing::wait_until;

// The menus WebKit was about to show, each as its items' stock actions.
using Menus = std::vector<std::vector<WebKitContextMenuAction>>;

gboolean record_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer seen) {
    std::vector<WebKitContextMenuAction> actions;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
        actions.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
    static_cast<Menus*>(seen)->push_back(actions);
    return TRUE;  // recorded, not shown
}

// Presses and releases the right button over the view at page point `at`,
// as real pointer events through GDK.
void right_click(WebKitWebView* view, const std::string& at) {
    const auto comma = at.find(',');
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(view), toplevel, std::stoi(at.substr(0, comma)),
                                     std::stoi(at.substr(comma + 1)), &x, &y);
    GdkWindow* window = gtk_widget_get_window(toplevel);
    gdk_test_simulate_button(window, x, y, GDK_BUTTON_SECONDARY, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(window, x, y, GDK_BUTTON_SECONDARY, GdkModifierType(0), GDK_BUTTON_RELEASE);
}

// The centre of the first element `selector` finds, as "x,y", or "".
std::string centre_of(const std::string& selector) {
    return "(() => { const r = document.querySelector('" + selector +
           "')?.getBoundingClientRect(); return r ? `${Math.round(r.x + r.width / 2)},${Math.round(r.y + r.height / "
           "2)}` : ''; })()";
}

TEST(DesktopWindow, ARightClickShowsNoNavigationMenu) {
    testing::WholeApp whole;
    ASSERT_EQ(whole.setup(), std::nullopt);

    Menus menus;
    std::string stopped;
    std::string sideways;
    whole.frontend.dispatch([&] {
        WebKitWebView* view = whole.frontend.view();
        g_signal_connect(view, "context-menu", G_CALLBACK(record_menu), &menus);
        // The page hears each click before the next one is sent (a press too
        // soon after another is lost), and a menu for a click is asked for
        // before the page can answer a script.
        const std::string listen =
            "window.__clicks = 0; document.addEventListener('contextmenu', () => window.__clicks++, true); true";
        std::string at;
        if (!wait_until(view, "!!document.querySelector('.app main')") || evaluate_now(view, listen) != "true" ||
            (at = evaluate_now(view, centre_of(".app main"))).empty()) {
            stopped = "the canvas";
        } else if (right_click(view, at), !wait_until(view, "window.__clicks === 1")) {
            stopped = "the canvas's click";
        } else if (!wait_until(view, click_text("Criar primeira instância")) ||
                   !wait_until(view, "!!document.querySelector('[role=dialog] input')") ||
                   (at = evaluate_now(view, centre_of("[role=dialog] input"))).empty()) {
            stopped = "the instance dialog's first field";
        } else if (right_click(view, at), !testing::poll_until([&] { return !menus.empty(); })) {
            stopped = "a menu for the field";
        } else {
            // What there is to scroll sideways, nothing when the dialog does not scroll that way.
            sideways = evaluate_now(view,
                                    "(() => { const d = document.querySelector('[role=dialog]'); "
                                    "return String(getComputedStyle(d).overflowX === 'hidden' ? 0 : "
                                    "Math.max(0, d.scrollWidth - d.clientWidth)); })()");
        }
        gtk_widget_destroy(whole.frontend.window());
    });
    whole.run();
    ASSERT_EQ(stopped, "");
    EXPECT_EQ(sideways, "0") << "pixels the instance dialog scrolls sideways";
    ASSERT_EQ(menus.size(), 1u) << "only the field has a menu";
    const auto& field = menus.front();
    const auto has = [&](WebKitContextMenuAction action) { return std::ranges::find(field, action) != field.end(); };
    EXPECT_TRUE(has(WEBKIT_CONTEXT_MENU_ACTION_PASTE));
    for (const auto action : {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                              WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD})
        EXPECT_FALSE(has(action)) << "navigation item " << action;
}

}  // namespace
}  // namespace kestrova::shell
