#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "assistant/memory_supervisor.hpp"
#include "records/accounts.hpp"

// The AI model ai-memory consolidates memories with: stored in its variables
// file (the server restarted to take it), and the models a provider lists.
namespace kestrova::assistant {

// Throws UserError; an empty key keeps the stored one. The server restarts
// to take the settings: the unit's, else the supervisor's.
void llm_settings_save(const records::LlmSettings& settings, const std::string& key, MemorySupervisor& supervisor);

struct ModelsOptions {
    std::chrono::milliseconds limit{20000};
    std::optional<std::filesystem::path> ca_file;  // trust only this file (tests)
};

// A key travels only over https or to a loopback http address. Throws UserError.
std::vector<std::string> llm_models_list(const std::string& provider, const std::string& base_url,
                                         const std::string& key, const ModelsOptions& options = {});

}  // namespace kestrova::assistant
