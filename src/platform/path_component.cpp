/*
 * Refuses a name on its length, a leading dot or the first byte outside an ASCII allowlist, so no
 * slash passes.
 */
#include "platform/path_component.hpp"

namespace kestrova::platform {

namespace {
constexpr std::size_t kMaxComponent = 128;
}

bool is_safe_path_component(std::string_view name) {
    if (name.empty() || name.size() > kMaxComponent || name.front() == '.') return false;
    for (char c : name) {
        // Plain ranges, unlike isalnum, ignore the locale.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace kestrova::platform
