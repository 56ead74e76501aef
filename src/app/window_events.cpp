/*
 * Runs the application's exit clean-up once a window is destroyed; other events do nothing.
 */
#include "app/window_events.hpp"

#include "app/app_exit.hpp"

namespace kestrova::app {

void window_event_listener(const AppHandle& app, WindowEvent event) {
    if (event == WindowEvent::destroyed) app_exit_cleanup(app);
}

}  // namespace kestrova::app
