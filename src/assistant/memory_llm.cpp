/*
 * Saves the language model settings as ai-memory variables and lists the models a provider offers.
 * Saving writes the variables first and then restarts the server, through its unit or the
 * supervisor, so that it starts with the new values. Listing picks the address and the key, makes
 * one GET with the provider's own headers and reduces the answer to model ids. A typed key goes
 * before the stored one, and the address is checked before a request carrying either is sent.
 */
#include "assistant/memory_llm.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "accounts/ai_provider_calls.hpp"
#include "accounts/provider_error.hpp"
#include "assistant/memory_env.hpp"
#include "assistant/memory_http.hpp"
#include "assistant/memory_service.hpp"
#include "assistant/memory_setup.hpp"
#include "assistant/memory_supervisor.hpp"
#include "base/foreign_text.hpp"
#include "base/unicode_trim.hpp"
#include "base/user_error.hpp"

namespace kestrova::assistant {

namespace {

constexpr std::string_view kNeedsKey = "Informe a chave do provedor para listar os modelos.";

// The length 3 is needed because the set begins with NUL: read as a plain C string it would be
// empty and match nothing.
bool has_line_break(std::string_view text) { return text.find_first_of(std::string_view("\0\n\r", 3)) != text.npos; }

struct ProviderCall {
    // Empty when the provider has no address of its own and the user must give one.
    std::string default_base;
    std::string path;
    // When false, the list is asked for even without a key.
    bool needs_key = true;
    std::vector<std::string> headers(const std::optional<std::string>& key) const;
    // Comes last because provider_call fills the members by position.
    std::string provider;
};

std::vector<std::string> ProviderCall::headers(const std::optional<std::string>& key) const {
    // Without a key no header is sent, not even the version ones.
    if (!key) return {};
    if (provider == "gemini") return {"x-goog-api-key: " + *key};
    if (provider == "anthropic") return {"x-api-key: " + *key, "anthropic-version: 2023-06-01"};
    if (provider == "anthropic-oauth")
        return {"Authorization: Bearer " + *key, "anthropic-version: 2023-06-01", "anthropic-beta: oauth-2025-04-20"};
    return {"Authorization: Bearer " + *key};
}

// Names are compared exactly. No value means the provider has no model list here and the user has
// to type the id.
std::optional<ProviderCall> provider_call(const std::string& provider) {
    if (provider == "openai") return ProviderCall{"https://api.openai.com/v1", "/models", true, provider};
    if (provider == "gemini")
        return ProviderCall{"https://generativelanguage.googleapis.com/v1beta", "/models?pageSize=1000", true,
                            provider};
    if (provider == "anthropic" || provider == "anthropic-oauth")
        return ProviderCall{"https://api.anthropic.com", "/v1/models?limit=1000", true, provider};
    if (provider == "opencode") return ProviderCall{"https://opencode.ai/zen/go/v1", "/models", false, provider};
    if (provider == "openai-compat") return ProviderCall{"", "/models", false, provider};
    return std::nullopt;
}

// Keeps only the text-generation models of a Gemini answer.
void drop_non_generating(nlohmann::json& value) {
    // Answers of another shape pass through unchanged, so this can run for every provider.
    if (!value.is_object() || !value.contains("models") || !value["models"].is_array()) return;
    auto& models = value["models"];
    nlohmann::json kept = nlohmann::json::array();
    for (auto& entry : models) {
        // An entry that does not say what it supports is kept; only a methods list without
        // generateContent removes it.
        if (entry.is_object() && entry.contains("supportedGenerationMethods") &&
            entry["supportedGenerationMethods"].is_array()) {
            const auto& methods = entry["supportedGenerationMethods"];
            if (std::find(methods.begin(), methods.end(), "generateContent") == methods.end()) continue;
        }
        kept.push_back(std::move(entry));
    }
    models = std::move(kept);
}

}  // namespace

void llm_settings_save(const records::LlmSettings& settings, const std::string& key, MemorySupervisor& supervisor) {
    // Spaces around pasted values are cut before the checks, so a trailing line feed does no harm
    // while one in the middle is refused.
    const records::LlmSettings clean{unicode_trimmed(settings.provider), unicode_trimmed(settings.model),
                                     unicode_trimmed(settings.base_url), unicode_trimmed(settings.effort)};
    const std::string typed = unicode_trimmed(key);
    // The key becomes a line of the variables file too: a line break would add another variable.
    for (const auto* value : {&clean.provider, &clean.model, &clean.base_url, &clean.effort, &typed})
        if (has_line_break(*value)) throw UserError("Valores inválidos.");
    // The values follow the order of kLlmVariables. An empty one makes memory_env_write remove its
    // variable.
    std::vector<std::pair<std::string, std::string>> changes{{kLlmVariables[0], clean.provider},
                                                             {kLlmVariables[1], clean.model},
                                                             {kLlmVariables[2], clean.base_url},
                                                             {kLlmVariables[3], clean.effort}};
    // An empty key adds no change, so the stored one stays. Each provider's key has the variable
    // llm_key_variable names, if there is one.
    if (const auto variable = llm_key_variable(clean.provider); variable && !typed.empty())
        changes.emplace_back(*variable, typed);
    memory_env_write(changes);
    // The restart goes to whoever runs the server: the user unit when it is enabled, else the
    // supervisor.
    if (memory_unit_enabled())
        memory_unit_control("restart");
    else
        supervisor.restart();
}

std::vector<std::string> llm_models_list(const std::string& provider, const std::string& base_url,
                                         const std::string& key, const ModelsOptions& options) {
    const auto call = provider_call(provider);
    if (!call) throw UserError("Este provedor não informa a lista de modelos. Digite o id do modelo.");
    std::string base = unicode_trimmed(base_url);
    // The provider's own address fills in for an empty one. The slashes cut next would double up
    // with the path: v1/ and /models give v1/models.
    if (base.empty()) base = call->default_base;
    while (base.ends_with('/')) base.pop_back();
    // Reached when no address was typed for a provider without a default, and when the typed one
    // was only slashes.
    if (base.empty()) throw UserError("Informe a URL base para listar os modelos.");

    // Stays empty when no key was typed and none is stored, which only providers with needs_key
    // false accept.
    std::optional<std::string> chosen;
    if (!unicode_trimmed(key).empty())
        chosen = unicode_trimmed(key);
    else if (const auto variable = llm_key_variable(provider)) {
        const auto stored = memory_env_read({*variable})[0];
        if (!stored.empty()) chosen = stored;
    }
    if (!chosen && call->needs_key) throw UserError(std::string(kNeedsKey));

    MemoryGet request;
    request.limit = options.limit;
    request.ca_file = options.ca_file;
    request.headers = call->headers(chosen);
    MemoryAnswer answer;
    try {
        // The result is dropped; the call is made for its exception, and the flag says whether a
        // key goes along. It has to stay ahead of the request.
        accounts::provider_url(base, chosen.has_value());  // where a key may go
        answer = memory_http_get(accounts::url_parse_as_is(base + call->path), request);
    } catch (const accounts::ProviderUrlError& e) {
        throw UserError(fmt::format("Não foi possível conectar ao provedor ({}).", without_full_stop(e.what())));
    }
    // Status 0 means that no response came, so failure holds the reason.
    if (answer.status == 0)
        throw UserError(fmt::format("Não foi possível conectar ao provedor ({}).", without_full_stop(answer.failure)));
    if (answer.status >= 400) {
        const std::string detail = accounts::provider_error_text(answer.body);
        const std::string status = std::to_string(answer.status);
        // 401 and 403 get their own text, because the user can mend them with another key.
        if (answer.status == 401 || answer.status == 403) throw UserError("Chave recusada (" + status + "). " + detail);
        throw UserError("Não foi possível listar os modelos (erro " + status + "). " + detail);
    }
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(answer.body);
    } catch (const nlohmann::json::parse_error& e) {
        throw UserError(fmt::format("Lista de modelos ilegível ({}).", accounts::json_failure_text(e.what())));
    }
    drop_non_generating(parsed);
    return accounts::model_ids_from_json(parsed);
}

}  // namespace kestrova::assistant
