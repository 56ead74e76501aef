// The real back end behind the real window, wired as the program wires them.
#pragma once

#include <optional>
#include <string>

#include "app/commands/dispatcher.hpp"
#include "app/onboarding.hpp"
#include "shell/desktop/desktop_frontend.hpp"
#include "wiring/app_setup.hpp"
#include "wiring/command_table.hpp"
#include "wiring/managed_states.hpp"
#include "wiring/window_events.hpp"

namespace kestrova::shell::testing {

class WholeApp {
public:
    WholeApp() : app(frontend), dispatcher((wiring::register_managed_states(app), wiring::command_table()), app, 2) {
        frontend.set_dispatcher(dispatcher);
    }

    // The program's start-up for a user who has seen the first-run tour (it
    // would hold the keyboard); its error text, if any.
    std::optional<std::string> setup() {
        app::onboarding_mark_seen();
        return wiring::app_setup(app);
    }

    // Shows the window until it is destroyed, then shuts down as the program does.
    void run() {
        frontend.run([this] { wiring::window_event_listener(app, wiring::WindowEvent::destroyed); });
    }

    DesktopFrontend frontend;
    app::AppHandle app;
    app::Dispatcher dispatcher;
};

}  // namespace kestrova::shell::testing
