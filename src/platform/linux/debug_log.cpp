/*
 * Sends text to GLib's log at debug level, as an argument, so percent signs stay literal.
 */
#include "platform/debug_log.hpp"

#include <glib.h>

namespace kestrova::platform {

void debug_log(const std::string& text) { g_log("kestrova", G_LOG_LEVEL_DEBUG, "%s", text.c_str()); }

}  // namespace kestrova::platform
