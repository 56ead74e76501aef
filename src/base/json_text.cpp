/*
 * Reads one member without throwing on a wrong type, because the type is tested before get is
 * called.
 */
#include "base/json_text.hpp"

#include <nlohmann/json.hpp>

namespace kestrova {

std::string json_text(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace kestrova
