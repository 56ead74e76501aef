/*
 * Talks to a provider over HTTP to list its models or to send one chat prompt, and reports
 * failures as ProviderError with a message for the user. The two calls that start from a form
 * normalise the input, choose a key, check the provider and then hand over to
 * ai_provider_models_fetch or ai_provider_chat. Both of those build the endpoint URL, go through
 * exchange and sort the outcome in the same order: no connection, error status, unreadable body,
 * bad content. The key is chosen after normalising because the stored one is matched by id and
 * base URL.
 */
#include "accounts/ai_provider_calls.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "accounts/http_exchange.hpp"
#include "accounts/provider_error.hpp"
#include "accounts/provider_url.hpp"
#include "base/foreign_text.hpp"
#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"

namespace kestrova::accounts {

namespace {

using nlohmann::json;
using records::Provider;

// One exchange; the key goes only in the Authorization header.
HttpAnswer exchange(const ProviderUrl& url, const std::optional<std::string>& key, const std::string* body,
                    std::chrono::milliseconds limit, const ProviderLimits& limits) {
    // The body is passed by pointer, so the caller's string has to live until http_exchange
    // returns; null means a request without a body.
    HttpRequest request{.body = body, .limit = limit, .ca_file = limits.ca_file, .body_limit = limits.body};
    if (key && !key->empty()) request.headers.push_back("Authorization: Bearer " + *key);
    if (body) request.headers.push_back("Content-Type: application/json");
    return http_exchange(url, request);
}

// The error answer's message; an unreadable body counts as empty.
std::string error_message(const HttpAnswer& answer) {
    // An empty body isn't valid JSON, so provider_error_text then answers with an empty message
    // instead of failing.
    return provider_error_text(answer.body_failure ? std::string_view() : std::string_view(answer.body));
}

// The key a call may use: a typed one, else the stored one where it was saved.
std::optional<std::string> chosen_key(const ProviderStore& store, const Provider& provider,
                                      const std::optional<std::string>& typed) {
    // A key of blanks alone counts as not typed and falls through to the stored one.
    if (typed && !unicode_trimmed(*typed).empty()) return unicode_trimmed(*typed);
    return ai_provider_bound_key(store, provider);
}

// Counts UTF-8 characters, not bytes, so a cut can't split one: each round takes a lead byte and
// then its continuation bytes (10xxxxxx). For "ação" and a limit of 2, at goes to 1 after "a",
// then to 3 after the two bytes of "ç", giving "aç".
std::string cut(std::string_view text, std::size_t characters) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < characters; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return std::string(text.substr(0, at));
}

}  // namespace

std::vector<std::string> model_ids_from_json(const json& value) {
    std::vector<std::string> out;
    if (!value.is_object()) return out;
    // The presence of "data" decides, not its type: when it is there but no array, "models" isn't
    // tried and the list is empty. The same holds for "id" before "name" below.
    const auto source = value.contains("data") ? value.find("data") : value.find("models");
    if (source == value.end() || !source->is_array()) return out;
    for (const auto& entry : *source) {
        if (!entry.is_object()) continue;
        const auto taken = entry.contains("id") ? entry.find("id") : entry.find("name");
        if (taken == entry.end() || !taken->is_string()) continue;
        std::string id = taken->get<std::string>();
        // Drops the seven characters of the prefix, so "models/b" and "b" become the same id and
        // merge below; a bare "models/" ends up empty and is left out.
        if (id.starts_with("models/")) id.erase(0, 7);
        if (!id.empty()) out.push_back(std::move(id));
    }
    std::sort(out.begin(), out.end());
    // unique removes only neighbours that are equal, so it depends on the sort before it.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string provider_error_text(std::string_view body) {
    // The raw body is the fallback, kept when it isn't a JSON object or holds no usable string.
    std::string message(body);
    const json parsed = json::parse(body, nullptr, false);
    if (parsed.is_object()) {
        const json* found = nullptr;
        // The first member present wins, even if it is no string; {"message": 5, "error": "x"}
        // therefore shows the whole body, not "x".
        if (parsed.contains(json::json_pointer("/error/message")))
            found = &parsed.at(json::json_pointer("/error/message"));
        else if (parsed.contains("message"))
            found = &parsed["message"];
        else if (parsed.contains("error"))
            found = &parsed["error"];
        if (found != nullptr && found->is_string()) message = found->get<std::string>();
    }
    // The order matters: the text is made valid UTF-8 before cut counts its characters, and
    // trimmed first so that leading blanks don't use up the 400.
    return cut(unicode_trimmed(utf8_lossy(message)), 400);
}

std::string json_failure_text(std::string_view reader_said) {
    return said_by("a resposta não é um JSON válido.", "leitor de JSON", reader_said);
}

std::vector<std::string> ai_provider_models_fetch(const Provider& provider, const std::optional<std::string>& key,
                                                  const ProviderLimits& limits) {
    const bool has_key = key.has_value();
    // A plain join stands in until the URL has been parsed, so the ProviderUrlError handler has an
    // address to show even when parsing is what failed.
    std::string shown = provider.base_url + "/models";
    try {
        const ProviderUrl url = provider_url(provider.base_url, has_key).endpoint("models");
        shown = url.text();
        const HttpAnswer answer = exchange(url, key, nullptr, limits.models, limits);
        // Status 0 means that no HTTP answer came; the reason is then in answer.failure.
        if (answer.status == 0)
            throw ProviderError(
                fmt::format("Não foi possível conectar a {} ({}).", shown, without_full_stop(answer.failure)));
        if (answer.status >= 400) {
            if (answer.status == 401 || answer.status == 403)
                throw ProviderError(fmt::format("Key recusada ({}). {}", answer.status, error_message(answer)));
            throw ProviderError(
                fmt::format("Não foi possível listar os modelos (erro {}). {}", answer.status, error_message(answer)));
        }
        // Tested after the status, so an error answer with an unreadable body is still reported by
        // its status.
        if (answer.body_failure)
            throw ProviderError(
                fmt::format("Lista de modelos ilegível ({}).", without_full_stop(*answer.body_failure)));
        try {
            // Only the parse can end in the handler below: valid JSON of another shape gives an
            // empty list, not an error.
            return model_ids_from_json(json::parse(answer.body));
        } catch (const json::exception& error) {
            throw ProviderError(fmt::format("Lista de modelos ilegível ({}).", json_failure_text(error.what())));
        }
    } catch (const ProviderUrlError& error) {
        throw ProviderError(
            fmt::format("Não foi possível conectar a {} ({}).", shown, without_full_stop(error.what())));
    }
}

std::string ai_provider_chat(const Provider& provider, const std::optional<std::string>& key, const std::string& prompt,
                             bool json_mode, const ProviderLimits& limits) {
    const std::string& name = provider.name;
    std::string shown = provider.base_url + "/chat/completions";
    try {
        const ProviderUrl url = provider_url(provider.base_url, key.has_value()).endpoint("chat/completions");
        shown = url.text();
        json body = {{"messages", json::array({{{"content", prompt}, {"role", "user"}}})},
                     {"model", provider.model},
                     {"stream", false},
                     {"temperature", 0.2}};
        if (json_mode) body["response_format"] = {{"type", "json_object"}};
        // The replace handler puts U+FFFD for ill-formed UTF-8 in the prompt or model, where dump
        // would otherwise throw. The string is named because exchange takes its address.
        const std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
        const HttpAnswer answer = exchange(url, key, &text, limits.chat, limits);
        if (answer.status == 0)
            throw ProviderError(fmt::format("{}: não foi possível conectar a {} ({}).", name, shown,
                                            without_full_stop(answer.failure)));
        if (answer.status >= 400) {
            const std::string message = error_message(answer);
            // Some servers refuse response_format, so the prompt is sent once more without it. The
            // retry passes json_mode false, which this condition requires to be true, so there is
            // at most one. It has the full limits.chat to itself, and the word is found only if it
            // falls within the 400 characters error_message keeps.
            if (answer.status == 400 && json_mode &&
                unicode_lower(message).find("response_format") != std::string::npos)
                return ai_provider_chat(provider, key, prompt, false, limits);
            if (answer.status == 401 || answer.status == 403)
                throw ProviderError(fmt::format("{}: key recusada ({}). {}", name, answer.status, message));
            if (answer.status == 404)
                throw ProviderError(
                    fmt::format("{}: endereço ou modelo não encontrado ({}). {}", name, shown, message));
            throw ProviderError(fmt::format("{}: erro {}. {}", name, answer.status, message));
        }
        if (answer.body_failure)
            throw ProviderError(
                fmt::format("{}: resposta ilegível ({}).", name, without_full_stop(*answer.body_failure)));
        json parsed;
        try {
            parsed = json::parse(answer.body);
        } catch (const json::exception& error) {
            throw ProviderError(fmt::format("{}: resposta ilegível ({}).", name, json_failure_text(error.what())));
        }
        const json::json_pointer content("/choices/0/message/content");
        // contains is false for a missing member and for an empty choices array alike, so at isn't
        // reached for a path that doesn't exist.
        if (parsed.contains(content) && parsed.at(content).is_string()) {
            std::string reply = parsed.at(content).get<std::string>();
            // Trimming serves only the test; the reply goes back with its own white space.
            if (!unicode_trimmed(reply).empty()) return reply;
        }
        throw ProviderError(fmt::format("{}: a resposta veio sem texto.", name));
    } catch (const ProviderUrlError& error) {
        throw ProviderError(
            fmt::format("{}: não foi possível conectar a {} ({}).", name, shown, without_full_stop(error.what())));
    }
}

std::vector<std::string> ai_provider_models(const ProviderStore& store, const records::ProviderInput& input,
                                            const std::optional<std::string>& key, const ProviderLimits& limits) {
    // Normalising removes trailing slashes, so a typed URL ending in "/" still matches the saved
    // one. An input without an id gets a new UUID, which no saved provider has, so no stored key
    // is found for it.
    const Provider provider = provider_normalise(input);
    const auto chosen = chosen_key(store, provider, key);
    // Checks the URL alone, so models can be listed before a name or model has been filled in.
    provider_base_url_check(provider, chosen.has_value());
    return ai_provider_models_fetch(provider, chosen, limits);
}

std::string ai_provider_test(const ProviderStore& store, const records::ProviderInput& input,
                             const std::optional<std::string>& key, const ProviderLimits& limits) {
    const Provider provider = provider_normalise(input);
    const auto chosen = chosen_key(store, provider, key);
    provider_validate(provider, chosen.has_value());
    const std::string reply =
        ai_provider_chat(provider, chosen, "Responda somente com este JSON: {\"ok\": true}", true, limits);
    // Any reply with text counts as success; its content isn't compared with the JSON the prompt
    // asks for. At most 120 characters of it are shown.
    return fmt::format("{} respondeu: {}", provider.model, cut(unicode_trimmed(reply), 120));
}

}  // namespace kestrova::accounts
