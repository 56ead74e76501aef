#pragma once

#include <string_view>

namespace kestrova::shell {

// The page's origin: the executable's own scheme and host.
inline constexpr std::string_view app_scheme = "kestrova";
inline constexpr std::string_view app_page_uri = "kestrova://app/index.html";

inline bool is_app_uri(std::string_view uri) { return uri.starts_with("kestrova://app/"); }

}  // namespace kestrova::shell
