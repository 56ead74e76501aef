#include "shell/desktop/desktop_windows.hpp"

#include <gtk/gtk.h>

#include "shell/desktop/desktop_frontend.hpp"

namespace kestrova::shell {

app::AppWindow* DesktopWindows::window(std::string_view label) {
    main_.widget = frontend_.window();
    return label == "main" && main_.widget ? &main_ : nullptr;
}

void DesktopWindows::Main::unminimize() { gtk_window_deiconify(GTK_WINDOW(widget)); }

void DesktopWindows::Main::show() { gtk_widget_show(widget); }

// present() raises the window and asks the window manager for the focus.
void DesktopWindows::Main::set_focus() { gtk_window_present_with_time(GTK_WINDOW(widget), GDK_CURRENT_TIME); }

}  // namespace kestrova::shell
