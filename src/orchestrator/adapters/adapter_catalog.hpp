#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/process_tree.hpp"

namespace kestrova::terminals {
class LaunchServices;
}

// The model lists of Codex and OpenCode, asked of their adapters outside any session.
namespace kestrova::orchestrator {

using terminals::LaunchServices;

inline constexpr std::string_view kCatalogFailure = "Não foi possível carregar os modelos da CLI.";
inline constexpr std::string_view kCatalogTimeout =
    "A CLI demorou demais para listar os modelos. Verifique se ela está instalada e tente de novo.";
// The Codex CLI may log in or update before it answers; a stuck one must
// not hold a worker thread for ever.
inline constexpr std::chrono::milliseconds kCatalogTimeLimit{120'000};

// Runs the Codex adapter with a catalog-only init line and reads its output
// to the end: the "catalog" event's models, else the failure text (the
// adapter's "error" message, or kCatalogFailure). An adapter that has not
// ended its output within `limit` is ended: kCatalogTimeout.
std::variant<nlohmann::json, std::string> adapter_catalog_models(const std::filesystem::path& scripts_dir,
                                                                 platform::StopTiming timing = {},
                                                                 std::chrono::milliseconds limit = kCatalogTimeLimit);

inline constexpr std::string_view kOpenCodeCatalogFailure = "Não foi possível carregar os modelos do OpenCode.";
// `opencode models` answers from its bundled list in seconds; a minute is stuck.
inline constexpr std::chrono::milliseconds kOpenCodeCatalogTimeLimit{60'000};

// The OpenCode adapter's "catalog" payload, unchanged, for an init line that
// also carries the saved keys ("keys"); else the "error" line's message, or
// kOpenCodeCatalogFailure, also when the adapter is ended at `limit`.
std::variant<nlohmann::json, std::string> opencode_catalog_read(
    const std::filesystem::path& scripts_dir, const LaunchServices& services, platform::StopTiming timing = {},
    std::chrono::milliseconds limit = kOpenCodeCatalogTimeLimit);

}  // namespace kestrova::orchestrator
