/*
 * Asks the ai-memory server for its project list over HTTP and opens its web panel in the browser.
 * A read works out the address and token anew, makes one GET and then sorts the result in order:
 * no answer, token refused, other error status, unreadable body, list. The failure branches leave
 * through offline(), so a returned overview is either online or carries an error text with no
 * projects. Opening the panel uses the same address but sends no request first, and reports
 * trouble by throwing instead.
 */
#include "assistant/memory_overview.hpp"

#include <nlohmann/json.hpp>

#include "app/updater/https_get.hpp"
#include "assistant/memory_http.hpp"
#include "assistant/memory_server.hpp"
#include "base/user_error.hpp"
#include "git/detached_launch.hpp"

namespace kestrova::assistant {

namespace {

constexpr std::string_view kNoToken =
    "auth: o ai-memory exige um token de acesso e o arquivo auth-token não foi encontrado na pasta de dados dele.";
constexpr std::string_view kTokenRefused =
    "auth: o ai-memory recusou o token de acesso. Reinicie o servidor e atualize.";
constexpr std::string_view kBrowserFailed = "Não foi possível abrir o navegador: ";

// Takes the overview by value so that the server_url already filled in survives into the failed
// result; callers move theirs in.
records::MemoryOverview offline(records::MemoryOverview overview, std::string error) {
    overview.online = false;
    overview.projects.clear();
    overview.error = std::move(error);
    return overview;
}

}  // namespace

// Both names must be present as strings. The page count and date are optional: a missing or
// wrongly typed one leaves the record's default instead of dropping the project.
std::optional<records::MemoryProject> memory_project_from_json(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto workspace = value.find("workspace_name");
    const auto project = value.find("project_name");
    if (workspace == value.end() || !workspace->is_string() || project == value.end() || !project->is_string())
        return std::nullopt;
    records::MemoryProject out;
    out.workspace = workspace->get<std::string>();
    out.project = project->get<std::string>();
    if (out.project.starts_with('_')) return std::nullopt;
    const auto pages = value.find("page_count");
    // A count such as -1 or 2.5 is not an unsigned JSON number and is ignored.
    if (pages != value.end() && pages->is_number_unsigned()) out.pages = pages->get<std::uint64_t>();
    const auto updated = value.find("last_updated");
    if (updated != value.end() && updated->is_string()) out.last_updated = updated->get<std::string>();
    return out;
}

records::MemoryOverview memory_overview_read(const OverviewOptions& options) {
    records::MemoryOverview overview;
    overview.server_url = memory_server_url();
    auto token = memory_auth_token();
    // A token is a password: it never travels in clear beyond this machine.
    if (token && !memory_secret_allowed(overview.server_url)) token.reset();
    MemoryGet request;
    request.limit = options.limit;
    request.ca_file = options.ca_file;
    if (token) request.headers.push_back("Authorization: Bearer " + *token);
    MemoryAnswer answer;
    try {
        answer = memory_http_get(accounts::url_parse_as_is(overview.server_url + "/api/v1/projects"), request);
    } catch (const accounts::ProviderUrlError& e) {
        return offline(std::move(overview), e.what());
    }
    // Status 0 means that no HTTP answer came. It has to be tested first: 0 would pass the checks
    // below and the body would be parsed as JSON.
    if (answer.status == 0) return offline(std::move(overview), answer.failure);
    // Ahead of the general error branch, so that the text can speak of the token instead of the
    // bare status.
    if (answer.status == 401 || answer.status == 403)
        return offline(std::move(overview), std::string(token ? kTokenRefused : kNoToken));
    if (answer.status >= 400) return offline(std::move(overview), app::http_status_text(answer.status));
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(answer.body);
    } catch (const nlohmann::json::parse_error& e) {
        return offline(std::move(overview), e.what());
    }
    // Valid JSON that is not an array still counts as an answer: the overview is online with no
    // projects. Inside an array, an element that does not fit is skipped and the others are kept.
    if (parsed.is_array())
        for (const auto& element : parsed)
            if (auto project = memory_project_from_json(element)) overview.projects.push_back(std::move(*project));
    overview.online = true;
    return overview;
}

void memory_open_web() {
    const std::string address = memory_server_url() + "/web";
    // Only a web address reaches xdg-open, which would open a file or run a
    // handler for any other scheme.
    if (!address.starts_with("http://") && !address.starts_with("https://"))
        throw UserError(std::string(kBrowserFailed) + "o endereço do servidor não começa com http:// ou https://.");
    // A returned value is the failure text; none means the launch was accepted, which does not
    // tell whether the page loaded.
    if (auto failure = git::detached_launch({"xdg-open", address}, "/"))
        throw UserError(std::string(kBrowserFailed) + *failure);
}

}  // namespace kestrova::assistant
