/*
 * Answers an agent's call of a Docker tool. docker_card_tool finds the agent's configuration, the
 * card and the kTools row in turn, refuses a control tool on a read-only card, then runs docker
 * with the row's limit. A push takes another way: docker_push_tool waits for the user's answer and
 * returns once the background push is started, so its result is learnt through docker_status.
 * Refusals and failures come back as app::ConsultError, answers as plain strings.
 */
#include "project_cards/docker_tools.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "base/unicode_trim.hpp"
#include "project_cards/docker_exec.hpp"
#include "project_cards/docker_push_plan.hpp"
#include "project_cards/docker_status.hpp"

namespace kestrova::project_cards {

namespace {

using nlohmann::json;

struct ToolInfo {
    std::string_view name;
    DockerAction action;
    // Whether the card must have `write` set; checked before an argument list is built or a push
    // reserved.
    bool needs_control;
    std::chrono::seconds limit;
};

constexpr std::array<ToolInfo, 7> kTools{{
    {"docker_status", DockerAction::status, false, std::chrono::seconds(30)},
    {"docker_logs", DockerAction::logs, false, std::chrono::seconds(30)},
    {"docker_subir", DockerAction::up, true, std::chrono::seconds(150)},
    {"docker_parar", DockerAction::stop, true, std::chrono::seconds(150)},
    {"docker_reiniciar", DockerAction::restart, true, std::chrono::seconds(150)},
    {"docker_build", DockerAction::build, true, std::chrono::seconds(165)},
    {"docker_push", DockerAction::push, true, kDockerPushLimit},
}};

// A non-negative JSON integer, 0 becoming 1, at most 2000; 200 otherwise.
std::uint64_t lines_arg(const json& args) {
    if (!args.is_object()) return 200;
    auto found = args.find("linhas");
    if (found == args.end() || !found->is_number_integer()) return 200;
    // Looked at as signed first: read as unsigned, -5 would become a huge number and be clamped to
    // 2000 instead of giving the default.
    if (!found->is_number_unsigned() && found->get<std::int64_t>() < 0) return 200;
    return std::clamp<std::uint64_t>(found->get<std::uint64_t>(), 1, 2000);
}

app::CardToolReply docker_push_tool(const DockerToolEnv& env, const records::AgentConfig& config,
                                    const records::DockerLink& card, const std::string& service) {
    // Reserved before the plan and the question, so that a second request for the card is refused
    // at once, without another question to the user. Each refusal from here on must release the
    // slot, or the card would stay waiting and take no more pushes.
    if (auto refusal = docker_push_reserve(card.id)) return app::ConsultError{*refusal};
    auto plan = docker_push_targets(card, service);
    if (auto* refusal = std::get_if<std::string>(&plan)) {
        docker_push_release(card.id);
        return app::ConsultError{*refusal};
    }
    const auto& targets = std::get<std::vector<records::DockerPushTarget>>(plan);
    if (auto refusal = docker_confirm_request(card, config.name, DockerAction::push, targets, env.confirm_wait)) {
        docker_push_release(card.id);
        return app::ConsultError{*refusal};
    }
    // From here the slot belongs to the running push: the outcome recorded by docker_event_emit
    // frees it, and no release follows.
    docker_push_in_background(card, targets);
    return "O usuário permitiu. Envio iniciado em segundo plano:\n" + docker_push_target_lines(targets) +
           "\nChame docker_status daqui a pouco para ver se terminou.";
}
}  // namespace

app::CardToolReply docker_card_tool(const DockerToolEnv& env, const std::string& instance, const std::string& card_id,
                                    const std::string& tool, const json& args) {
    // Asked for on each call rather than kept. `card` below points into it, so it must stay alive
    // until the end of the call.
    const auto config = env.configs(instance);
    if (!config) return app::ConsultError{"Instância não encontrada."};
    const auto card = std::find_if(config->dockers.begin(), config->dockers.end(),
                                   [&](const records::DockerLink& d) { return d.id == card_id; });
    if (card == config->dockers.end()) return app::ConsultError{"Este card de Docker não está mais ligado a você."};
    const auto info = std::find_if(kTools.begin(), kTools.end(), [&](const ToolInfo& t) { return t.name == tool; });
    if (info == kTools.end()) return app::ConsultError{"Ferramenta desconhecida: " + tool};
    if (info->needs_control && !card->write)
        return app::ConsultError{
            "O card \"" + docker_card_label(*card) +
            "\" é somente leitura: você pode ver o status e os logs. Peça ao usuário para liberar o "
            "controle no card."};
    const std::string service = json_text(args, "servico");
    if (info->action == DockerAction::push) return docker_push_tool(env, *config, *card, service);

    auto list = docker_compose_args(*card, info->action, service, lines_arg(args));
    if (auto* refusal = std::get_if<std::string>(&list)) return app::ConsultError{*refusal};
    const auto run = docker_exec(*card, std::get<std::vector<std::string>>(list), info->limit);
    if (!run.ok) return app::ConsultError{run.text};
    std::string answer = run.text;
    if (info->action == DockerAction::status) {
        answer = docker_status_summary(*card, run.text);
        // A push runs apart from the status command, so its state is added from the push table.
        if (auto line = docker_push_status_line(card->id)) answer += "\n\n" + *line;
    }
    // A command that succeeds without printing anything still gets an answer, made of the action's
    // verb and the time it took.
    if (unicode_trim(answer).empty())
        answer = "Pronto: " + std::string(docker_action_verb(info->action)) + " em " + std::to_string(run.ms) + " ms.";
    return answer;
}

}  // namespace kestrova::project_cards
