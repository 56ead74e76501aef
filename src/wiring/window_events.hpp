#pragma once

#include "app/app_handle.hpp"

namespace kestrova::wiring {

using app::AppHandle;

enum class WindowEvent { destroyed, close_requested, resized, moved, focused, scale_changed, file_drop, theme_changed };

// Called for every event of every window. Only a destroyed window acts: it
// runs the exit clean-up. Closing otherwise follows the shell's default.
void window_event_listener(const AppHandle& app, WindowEvent event);

}  // namespace kestrova::wiring
