#pragma once

#include <string_view>

namespace kestrova::platform {

// Whether outside text (an id, a name from the page or an agent) may be used
// as one file or folder name: 1 to 128 characters from A-Z a-z 0-9 . _ -,
// not starting with a dot (so never "." or ".." and never hidden).
bool is_safe_path_component(std::string_view name);

}  // namespace kestrova::platform
