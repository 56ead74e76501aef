#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "accounts/ai_provider_store.hpp"
#include "accounts/http_exchange.hpp"
#include "records/accounts.hpp"

// Calls to a provider's OpenAI-compatible interface: its model list and one
// chat request. No proxy, no redirects; a key goes only where its check let it.
namespace kestrova::accounts {

struct ProviderLimits {
    std::chrono::milliseconds models = std::chrono::seconds(20);
    std::chrono::milliseconds chat = std::chrono::seconds(300);
    std::optional<std::filesystem::path> ca_file;  // trust only this file (tests)
    std::size_t body = kHttpBodyLimit;             // the most of an answer's body read
};

std::vector<std::string> ai_provider_models_fetch(const records::Provider& provider,
                                                  const std::optional<std::string>& key,
                                                  const ProviderLimits& limits = {});
std::string ai_provider_chat(const records::Provider& provider, const std::optional<std::string>& key,
                             const std::string& prompt, bool json_mode, const ProviderLimits& limits = {});

// The model ids of a model-list answer, sorted and unique; never fails.
std::vector<std::string> model_ids_from_json(const nlohmann::json& value);
// A readable message out of an error answer's body; never fails.
std::string provider_error_text(std::string_view body);
// Why a body is unreadable, for the parentheses of "Lista de modelos ilegível
// ({why})." and the like: our words, then what the JSON reader said.
std::string json_failure_text(std::string_view reader_said);

// The form's two calls: `key` typed in the form, or null for the stored one.
std::vector<std::string> ai_provider_models(const ProviderStore& store, const records::ProviderInput& input,
                                            const std::optional<std::string>& key, const ProviderLimits& limits = {});
std::string ai_provider_test(const ProviderStore& store, const records::ProviderInput& input,
                             const std::optional<std::string>& key, const ProviderLimits& limits = {});

}  // namespace kestrova::accounts
