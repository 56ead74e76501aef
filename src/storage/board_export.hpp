#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// What the export file takes from the board store.
namespace kestrova::storage {

// The board of a workspace as a JSON value (members in byte order), or nothing.
using BoardLookup = std::function<std::optional<nlohmann::json>(std::string_view workspace_id)>;

}  // namespace kestrova::storage
