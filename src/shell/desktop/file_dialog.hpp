#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/common/page_protocol.hpp"

typedef struct _GtkWindow GtkWindow;

namespace kestrova::shell {

// Shows the system's file chooser for `dialog` over `parent` without blocking
// the window; `done` gets the chosen path, or nullopt when the user cancels.
// Window's thread.
void run_file_dialog(GtkWindow* parent, const PageDialog& dialog,
                     std::function<void(const std::optional<std::string>&)> done);

}  // namespace kestrova::shell
