#pragma once

#include <string>

namespace kestrova::platform {

// A note for whoever looks into how the program behaves: GLib's debug log
// under the domain "kestrova", shown with G_MESSAGES_DEBUG=kestrova.
void debug_log(const std::string& text);

}  // namespace kestrova::platform
