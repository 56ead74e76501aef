// The real back end behind the real window, wired as the program wires them.
#pragma once

#include <optional>
#include <string>

#include "app/app_setup.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/managed_states.hpp"
#include "app/window_events.hpp"
#include "shell/desktop/desktop_frontend.hpp"

namespace kestrova::shell::testing {

class WholeApp {
public:
    WholeApp() : app(frontend), dispatcher((app::register_managed_states(app), app::command_table()), app, 2) {
        frontend.set_dispatcher(dispatcher);
    }

    // The program's start-up; its error text, if any.
    std::optional<std::string> setup() { return app::app_setup(app); }

    // Shows the window until it is destroyed, then shuts down as the program does.
    void run() {
        frontend.run([this] { app::window_event_listener(app, app::WindowEvent::destroyed); });
    }

    DesktopFrontend frontend;
    app::AppHandle app;
    app::Dispatcher dispatcher;
};

}  // namespace kestrova::shell::testing
