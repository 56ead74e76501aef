#include "wiring/window_events.hpp"

#include "wiring/app_exit.hpp"

namespace kestrova::wiring {

void window_event_listener(const AppHandle& app, WindowEvent event) {
    if (event == WindowEvent::destroyed) app_exit_cleanup(app);
}

}  // namespace kestrova::wiring
