/*
 * Runs the card's status command and turns its JSON output into a Portuguese summary and, for
 * compose cards, service records. docker_card_status drives it: folder check, argument list,
 * docker run, then the same output text parsed once for the summary and once for the services.
 * docker_json_rows is the parser both share, and the summary also serves the docker_status tool in
 * docker_tools.cpp.
 */
#include "project_cards/docker_status.hpp"

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "base/unicode_trim.hpp"
#include "project_cards/docker_exec.hpp"
#include "project_cards/docker_project.hpp"

namespace kestrova::project_cards {

namespace {

using nlohmann::json;

// Service is preferred to Name; a row that has neither as a string, or isn't an object, shows as
// "?" so that it still gets a line.
std::string service_name(const json& row) {
    if (row.is_object()) {
        for (const char* key : {"Service", "Name"}) {
            auto found = row.find(key);
            if (found != row.end() && found->is_string()) return found->get<std::string>();
        }
    }
    return "?";
}

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
    return out;
}
}  // namespace

std::vector<json> docker_json_rows(std::string_view text) {
    const std::string_view trimmed = unicode_trim(text);
    // With exceptions off, a failed parse gives a discarded value, for which is_array() is false,
    // so line-by-line output falls through to the loop. So does a lone object on one line, which
    // comes out as one row.
    json whole = json::parse(trimmed.begin(), trimmed.end(), nullptr, false);
    if (whole.is_array()) return whole.get<std::vector<json>>();
    std::vector<json> rows;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline; the remaining text is then dropped whole, which ends
        // the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = unicode_trim(line);
        if (line.empty()) continue;
        json value = json::parse(line.begin(), line.end(), nullptr, false);
        if (!value.is_discarded()) rows.push_back(std::move(value));
    }
    return rows;
}

std::string docker_status_summary(const records::DockerLink& card, std::string_view text) {
    const auto rows = docker_json_rows(text);
    std::vector<std::string> lines;
    if (!docker_compose_file(card)) {
        if (rows.empty())
            return "A imagem " + std::string(unicode_trim(card.image)) +
                   " ainda não existe nesta máquina. Faça o build.";
        for (const auto& row : rows)
            lines.push_back("- " + json_text(row, "Repository") + ":" + json_text(row, "Tag") + " · " +
                            json_text(row, "Size") + " · criada " + json_text(row, "CreatedSince"));
        return joined_lines(lines);
    }
    if (rows.empty()) return "Nenhum container deste compose existe ainda. Suba os serviços para criá-los.";
    for (const auto& row : rows) {
        // An empty Status or Ports leaves no brackets or separator behind: api, running, Up 2
        // hours and no ports give "- api: running (Up 2 hours)".
        std::string line = "- " + service_name(row) + ": " + json_text(row, "State");
        if (const auto status = json_text(row, "Status"); !status.empty()) line += " (" + status + ")";
        if (const auto ports = json_text(row, "Ports"); !ports.empty()) line += " · " + ports;
        lines.push_back(std::move(line));
    }
    return joined_lines(lines);
}

std::vector<records::DockerService> docker_service_rows(std::string_view text) {
    std::vector<records::DockerService> services;
    for (const auto& row : docker_json_rows(text))
        services.push_back(
            {service_name(row), json_text(row, "State"), json_text(row, "Status"), json_text(row, "Ports")});
    return services;
}

records::DockerStatus docker_card_status(const records::DockerLink& card) {
    records::DockerStatus status;
    const auto compose = docker_compose_file(card);
    // Set ahead of the early returns, so that a refusal or failed run still shows which compose
    // file was found.
    if (compose) status.compose = compose->string();
    if (!docker_card_folder(card)) {
        status.message = "Escolha a pasta do projeto.";
        return status;
    }
    auto args = docker_compose_args(card, DockerAction::status, "", 0);
    if (auto* refusal = std::get_if<std::string>(&args)) {
        status.message = *refusal;
        return status;
    }
    const auto run = docker_exec(card, std::get<std::vector<std::string>>(args), std::chrono::seconds(30));
    if (!run.ok) {
        status.message = run.text;
        return status;
    }
    status.ok = true;
    status.message = docker_status_summary(card, run.text);
    if (compose) status.services = docker_service_rows(run.text);
    return status;
}

}  // namespace kestrova::project_cards
