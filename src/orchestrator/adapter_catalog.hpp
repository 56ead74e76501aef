#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/process_tree.hpp"

// The Codex model list, asked of the Codex adapter outside any session.
namespace kestrova::orchestrator {

class SessionServices;

inline constexpr std::string_view kCatalogFailure = "Não foi possível carregar os modelos da CLI.";

// Runs the Codex adapter with a catalog-only init line and reads its output
// to the end: the "catalog" event's models, else the failure text (the
// adapter's "error" message, or kCatalogFailure).
std::variant<nlohmann::json, std::string> adapter_catalog_models(const std::filesystem::path& scripts_dir,
                                                                 const SessionServices& services,
                                                                 platform::StopTiming timing = {});

}  // namespace kestrova::orchestrator
