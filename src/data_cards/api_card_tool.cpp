/*
 * Answers an agent's tool calls on an API card linked to it. api_card_tool() finds the agent and
 * the card, then either lists the card's saved requests or builds a request and sends it. Building
 * starts from a saved request when one is named and lays the arguments over it. The write
 * permission is checked on the merged result, just before api_request_execute() is called, and the
 * response is reduced to a digest. Refusals and failures are returned as ConsultError values
 * holding a sentence to read.
 */
#include "data_cards/api_card_tool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/unicode_trim.hpp"
#include "data_cards/api_body_text.hpp"
#include "data_cards/api_headers.hpp"
#include "data_cards/api_request.hpp"
#include "data_cards/api_servers.hpp"
#include "data_cards/api_url.hpp"
#include "project_cards/percent_encode.hpp"

namespace kestrova::data_cards {

namespace {

using nlohmann::json;

// Limits in bytes: the first for the response body in a digest, the second for each saved body in
// the listing.
constexpr std::size_t kDigestBody = 20'000;
constexpr std::size_t kListedBody = 600;
// The response headers a digest keeps; the others are dropped.
constexpr std::string_view kDigestHeaders[] = {"location", "retry-after", "content-type", "x-request-id",
                                               "www-authenticate"};

// One-line JSON. The replace handler writes U+FFFD for ill-formed UTF-8, where dump() would
// otherwise throw.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The argument when it is of the JSON type the tool expects; other types read as absent.
const json* argument(const json& args, const char* key, json::value_t type) {
    if (!args.is_object()) return nullptr;
    const auto found = args.find(key);
    if (found == args.end() || found->type() != type) return nullptr;
    // Points into args, so it is valid only while args is alive and unchanged.
    return &*found;
}

std::string api_listing(const records::ApiLink& card) {
    // When this yields something other than a string, the listing leaves the address blank and
    // still shows the rest.
    const auto base = api_base_url_normalize(card.base_url);
    std::string text = fmt::format("API \"{}\" em {} ({}{}).", api_card_display_name(card.name),
                                   std::holds_alternative<std::string>(base) ? std::get<std::string>(base) : "",
                                   card.write ? "leitura e escrita" : "somente leitura: GET, HEAD e OPTIONS",
                                   card.production ? " · PRODUÇÃO" : "");
    if (const std::string description = unicode_trimmed(card.description); !description.empty())
        text += "\n" + description;
    if (card.requests.empty()) return text + "\nNenhuma requisição salva. Use api_requisitar com metodo e caminho.";
    text +=
        "\nRequisições salvas (use api_requisitar com salva=\"nome\"; os campos que você passar substituem os da "
        "salva):";
    for (const auto& saved : card.requests) {
        // A blank method is listed as GET, the method api_request_tool() falls back to for an
        // empty one.
        const std::string method = unicode_trimmed(saved.method).empty() ? "GET" : api_method_text(saved.method);
        text += fmt::format("\n- {}: {} {}", unicode_trimmed(saved.name), method, unicode_trimmed(saved.path));
        if (const std::string description = unicode_trimmed(saved.description); !description.empty())
            text += " — " + description;
        if (const std::string body = unicode_trimmed(saved.body); !body.empty()) {
            // Only the listing is shortened; a call that names the saved request uses its full
            // body.
            auto [shown, cut] = text_clip_bytes(body, kListedBody);
            text += "\n  corpo: " + shown + (cut ? " […]" : "");
        }
    }
    return text;
}

bool ascii_iequals_text(const std::string& a, const std::string& b) { return ascii_iequals(a, b); }

// Method, path and body replace the saved values, while query and headers are added to them. A
// saved path /items?page=1 with query {"size":5} becomes /items?page=1&size=5. Without a saved
// request, the merge starts from GET with an empty path.
app::CardToolReply api_request_tool(const records::AgentConfig& agent, const records::ApiLink& card, const json& args,
                                    const ApiLimits& limits) {
    records::ApiCall call{"GET", "", {}, ""};
    if (const json* salva = argument(args, "salva", json::value_t::string)) {
        const std::string wanted = unicode_trimmed(salva->get<std::string>());
        // A blank name counts as none given, and the call is built from the arguments alone.
        if (!wanted.empty()) {
            const auto found = std::find_if(card.requests.begin(), card.requests.end(), [&](const auto& saved) {
                // The id must match exactly; the name is trimmed and compared through
                // ascii_iequals(). The first match in the card's order wins.
                return saved.id == wanted || ascii_iequals_text(unicode_trimmed(saved.name), wanted);
            });
            if (found == card.requests.end())
                return app::ConsultError{
                    fmt::format("Não há requisição salva chamada \"{}\". Use api_listar para ver as salvas.",
                                salva->get<std::string>())};
            call = {found->method, found->path, found->headers, found->body};
        }
    }
    // A blank method leaves the saved one in place, whereas a blank caminho below does replace the
    // saved path.
    if (const json* metodo = argument(args, "metodo", json::value_t::string))
        if (const std::string method = unicode_trimmed(metodo->get<std::string>()); !method.empty())
            call.method = api_method_text(method);
    if (const json* caminho = argument(args, "caminho", json::value_t::string))
        call.path = unicode_trimmed(caminho->get<std::string>());
    // Must come after caminho, which would otherwise overwrite the path with the query already on
    // it. An empty object adds nothing, not even a question mark.
    if (const json* query = argument(args, "query", json::value_t::object))
        if (const std::string text = api_query_string(*query); !text.empty())
            call.path += (call.path.find('?') != std::string::npos ? "&" : "?") + text;
    // Appended after the saved headers. Values that are not strings are sent as JSON text, so the
    // number 5 becomes "5".
    if (const json* headers = argument(args, "headers", json::value_t::object))
        for (const auto& [name, value] : headers->items())
            call.headers.push_back({name, value.is_string() ? value.get<std::string>() : compact(value), true});
    // Read without argument(), since a body may be of several JSON types. A string goes as it is,
    // other values as compact JSON; null keeps the saved body, while an empty string clears it.
    if (args.is_object())
        if (const auto corpo = args.find("corpo"); corpo != args.end() && !corpo->is_null())
            call.body = corpo->is_string() ? corpo->get<std::string>() : compact(*corpo);
    // Reached with an empty method when a saved request has none and metodo gave none.
    if (call.method.empty()) call.method = "GET";

    // Only a real write is refused here; a method that is no method at all is
    // refused by the call itself, as such.
    const std::string method = api_method_text(call.method);
    // Tests the merged method, so a saved POST is held to the same rule as one passed in metodo.
    const bool writes = method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
    if (!card.write && writes)
        return app::ConsultError{fmt::format(
            "A API \"{}\" está como somente leitura para os agentes: {} não é permitido. Se a tarefa precisa disso, "
            "peça ao usuário para liberar a escrita no card.",
            api_card_display_name(card.name), method)};
    const std::string source = unicode_trimmed(agent.name).empty() ? "Agente" : agent.name;
    auto outcome = api_request_execute(card, source, true, call, limits);
    // A string outcome is the error text; otherwise the variant holds the response.
    if (auto* error = std::get_if<std::string>(&outcome)) return app::ConsultError{std::move(*error)};
    return api_response_digest(std::get<records::ApiResponse>(outcome));
}

// Units step by 1024 with one decimal above bytes: 1023 gives "1023 B" and 1536 gives "1.5 KB".
std::string size_text(std::uint64_t size) {
    if (size < 1024) return fmt::format("{} B", size);
    if (size < 1'048'576) return fmt::format("{:.1f} KB", static_cast<double>(size) / 1024.0);
    return fmt::format("{:.1f} MB", static_cast<double>(size) / 1'048'576.0);
}

// A body cut at the read limit was larger than what was read.
std::string body_size_text(const records::ApiResponse& response) {
    // Both conditions are needed: a response marked truncated with a size below the read limit
    // shows that size without the prefix.
    const bool cut = response.truncated && response.size >= kApiBodyReadLimit;
    return (cut ? "mais de " : "") + size_text(response.size);
}

}  // namespace

app::CardToolReply api_card_tool(const app::AgentConfigLookup& config_of, const std::string& instance,
                                 const std::string& card_id, const std::string& tool, const json& args,
                                 const ApiLimits& limits) {
    // Looked up on each call, so the answer follows the links and permissions the lookup returns
    // now.
    const auto agent = config_of(instance);
    if (!agent) return app::ConsultError{"Instância não encontrada."};
    // The iterator points into agent's list, so agent has to stay alive until the request below is
    // done.
    const auto card = std::find_if(agent->apis.begin(), agent->apis.end(),
                                   [&](const records::ApiLink& api) { return api.id == card_id; });
    if (card == agent->apis.end()) return app::ConsultError{"Este card de API não está mais ligado a você."};
    if (tool == "api_listar") return api_listing(*card);
    if (tool == "api_requisitar") return api_request_tool(*agent, *card, args, limits);
    return app::ConsultError{"Ferramenta desconhecida: " + tool};
}

// Lays out a status line, the kept headers, a blank line and then the body or a note that there is
// none.
std::string api_response_digest(const records::ApiResponse& response) {
    std::string text = fmt::format("HTTP {} {} · {} ms · {}", response.status, response.status_text, response.ms,
                                   body_size_text(response));
    for (const auto& header : response.headers)
        if (std::any_of(std::begin(kDigestHeaders), std::end(kDigestHeaders),
                        [&](std::string_view kept) { return ascii_iequals(header.key, kept); }))
            text += fmt::format("\n{}: {}", header.key, header.value);
    if (response.body.empty()) return text + "\n\n(sem corpo)";
    auto [body, cut] = text_clip_bytes(response.body, kDigestBody);
    text += "\n\n" + body;
    // One notice serves both cuts: the one just made here and the one already marked on the
    // response.
    if (cut || response.truncated)
        text += "\n[… resposta cortada; peça menos dados, por exemplo com paginação ou filtros …]";
    return text;
}

// Members come in byte order of their names, as nlohmann objects keep them: {"size":5,"page":1}
// gives page=1&size=5. There is no leading question mark; the caller picks the separator.
std::string api_query_string(const json& object) {
    std::string out;
    if (!object.is_object()) return out;
    for (const auto& [name, value] : object.items()) {
        if (!out.empty()) out += '&';
        // Nested arrays and objects are encoded as one compact JSON value, not spread over several
        // parameters.
        out += project_cards::percent_encode(name) + "=" +
               project_cards::percent_encode(value.is_string() ? value.get<std::string>() : compact(value));
    }
    return out;
}

}  // namespace kestrova::data_cards
