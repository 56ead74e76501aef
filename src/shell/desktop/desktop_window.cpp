#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "platform/gpu.hpp"
#include "platform/process.hpp"
#include "shell/desktop/app_origin.hpp"
#include "shell/desktop/app_scheme.hpp"
#include "shell/desktop/desktop_frontend.hpp"
#include "shell/desktop/webkit_compat.hpp"

// Building the window "main" and its web view.
namespace kestrova::shell {

namespace {

constexpr const char* window_title = "Kestrova · Agent workspace";
constexpr int initial_width = 800, initial_height = 600;
constexpr int min_width = 900, min_height = 650;
constexpr const char* message_handler = "kestrova";

#ifdef NDEBUG
constexpr bool developer_tools = false;
#else
constexpr bool developer_tools = true;
#endif

// Hands an http(s) address to the system browser, as one argument. A launch
// of its own, detached, holds the browser it opens (which lives on after the
// program); a thread of ours waits for xdg-open.
void open_externally(const char* uri) {
    platform::ProcessSpec launch;
    launch.argv = {"xdg-open", uri};
    if (!launch.argv[1].starts_with("http://") && !launch.argv[1].starts_with("https://")) return;
    launch.detached = true;
    try {
        auto child = std::make_shared<platform::ChildProcess>(platform::spawn_process(launch));
        std::thread([child] { child->wait(); }).detach();
    } catch (const std::system_error&) {
        // No xdg-open: the link is not opened, as a browser without one would not.
    }
}

// The page stays on its own origin; links elsewhere open in the system browser.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_app_uri(uri)) return FALSE;
    if (uri && webkit_navigation_action_is_user_gesture(action)) open_externally(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The page may show desktop notifications; every other permission is refused.
gboolean decide_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

// The page shows its own menus. WebKit's is kept only where the user types, for
// its editing items, never with its navigation ones: a reload from there loses
// the page's state.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
    if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        switch (webkit_context_menu_item_get_stock_action(entry)) {
            case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
            case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
            case WEBKIT_CONTEXT_MENU_ACTION_STOP:
            case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
                webkit_context_menu_remove(menu, entry);
                break;
            default:
                break;
        }
    }
    g_list_free(items);
    return FALSE;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<DesktopFrontend*>(self)->on_message(value, reply);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<DesktopFrontend*>(self)->on_page_load();
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    if (reason == WEBKIT_WEB_PROCESS_CRASHED)
        g_warning("the page's web process crashed; loading the page again");
    else if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT)
        g_warning("the page's web process went past its memory limit; loading the page again");
    static_cast<DesktopFrontend*>(self)->on_web_process_gone();
}

}  // namespace

void DesktopFrontend::open_window() {
    if (window_) return;
    WebKitWebContext* context = webkit_web_context_get_default();
    register_app_scheme(context);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The handler must be connected before it is registered.
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + message_handler).c_str(),
                     G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, message_handler, nullptr);

    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Without a GPU, WebKit's compositing and painting run on Mesa's software
    // OpenGL: a hundred megabytes of textures and shader code in the web process,
    // and a core kept busy by every animation, for what the CPU draws directly.
    // Without compositing, WebKit puts a WebGL canvas's new frame on screen only
    // when something else on the page is redrawn (a terminal's output stayed
    // undrawn until a key press): WebGL goes too, and the terminals draw with
    // their default renderer.
    if (!platform::has_gpu_render_node()) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_settings_set_enable_webgl(settings, FALSE);
    }
    const GdkRGBA background{11 / 255.0, 13 / 255.0, 16 / 255.0, 1.0};
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view_, "permission-request", G_CALLBACK(decide_permission), nullptr);
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, "main");
    gtk_window_set_title(GTK_WINDOW(window_), window_title);
    gtk_window_set_default_size(GTK_WINDOW(window_), initial_width, initial_height);
    GdkGeometry geometry{};
    geometry.min_width = min_width;
    geometry.min_height = min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_maximize(GTK_WINDOW(window_));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(gtk_widget_destroyed), &window_);
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         return static_cast<DesktopFrontend*>(self)->hold_close();
                     }),
                     this);
    webkit_web_view_load_uri(view_, std::string(app_page_uri).c_str());
}

void DesktopFrontend::run(std::function<void()> on_destroyed) {
    open_window();
    auto* destroyed = new std::function<void()>(std::move(on_destroyed));
    g_signal_connect_data(
        window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer done) {
            (*static_cast<std::function<void()>*>(done))();
            gtk_main_quit();
        }),
        destroyed, [](gpointer done, GClosure*) { delete static_cast<std::function<void()>*>(done); },
        GConnectFlags(0));

    gtk_widget_show_all(window_);
    gtk_main();
}

}  // namespace kestrova::shell
