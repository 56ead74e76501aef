/*
 * Runs a tool's adapter as a child process for a single question, exchanging one JSON message per
 * line. A reader thread moves the child's output into a LineChannel and the run takes it out
 * against a deadline, so a silent child cannot hold the caller for good. The order is init, the
 * question once the adapter reports ready, replies to its permission requests, then close and
 * stop. Permission requests are decided by a policy built from the same configuration that
 * launched the child. The channel is shared by both threads and can outlive the run.
 */
#include "orchestrator/consultation/subagent_run.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/unicode_trim.hpp"
#include "base/user_error.hpp"
#include "base/utf8.hpp"
#include "data_cards/database_folders.hpp"
#include "orchestrator/adapters/adapter_commands.hpp"
#include "orchestrator/adapters/adapter_pipe_io.hpp"
#include "orchestrator/adapters/adapter_process.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/sessions/launch_setup.hpp"

namespace kestrova::orchestrator {

namespace {

using nlohmann::json;
using records::ConsultKind;

// Counted in bytes, not characters, so accented text reaches it sooner.
constexpr std::size_t kAnswerLimit = 24'000;
constexpr std::size_t kLineCap = 2'000'000;

// The adapter's output lines, handed from its reader thread to the run.
struct LineChannel {
    // Guards the fields below; both threads take it for each access.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> lines;
    // Set by the reader after its last line. Lines queued before it are still to be delivered.
    bool closed = false;
    bool abandoned = false;  // the run no longer listens
};

enum class Wait { line, closed, timed_out };

// Queued lines come before the other two outcomes. An adapter that writes its result and exits at
// once still has the result read before `closed` is reported, and a line already waiting is handed
// out even if the deadline has passed.
Wait next_line(LineChannel& channel, std::chrono::steady_clock::time_point deadline, std::string& line) {
    std::unique_lock lock(channel.mutex);
    if (!channel.changed.wait_until(lock, deadline, [&] { return !channel.lines.empty() || channel.closed; }))
        return Wait::timed_out;
    if (channel.lines.empty()) return Wait::closed;
    line = std::move(channel.lines.front());
    channel.lines.pop_front();
    return Wait::line;
}

// Returns the error text, or nothing once the message is written. The newline is what ends a
// message for the adapter.
std::optional<std::string> write_line(platform::ChildProcess& child, const json& message) {
    std::string line;
    if (auto error = adapter_line_text(message, line)) return error;
    return pipe_write_all(child.stdin_fd().get(), line + "\n");
}

// Accepts both spellings of the token counts; absent, negative and fractional values add nothing.
// {"input": 100, "output": 20} gives 120, {"inputTokens": 100, "outputTokens": -1} gives 100.
std::uint64_t token_sum(const json& tokens) {
    std::uint64_t sum = 0;
    if (!tokens.is_object()) return sum;
    for (const char* key : {"input", "output", "cacheRead", "cacheWrite", "inputTokens", "outputTokens"}) {
        const auto found = tokens.find(key);
        if (found == tokens.end()) continue;
        // The unsigned test comes first because is_number_integer is true for unsigned values too,
        // and one above the signed range would turn negative in the int64 check and be left out.
        if (found->is_number_unsigned())
            sum += found->get<std::uint64_t>();
        else if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
            sum += found->get<std::uint64_t>();
    }
    return sum;
}

std::variant<SubagentAnswer, std::string> result_of(const json& payload) {
    // value() throws on anything but an object, hence the test before each use here. A text that
    // is missing or not a string counts as empty.
    const json text = payload.is_object() ? payload.value("text", json()) : json();
    std::string answer(unicode_trim(text.is_string() ? text.get<std::string>() : std::string()));
    // A blank answer is a failure even though the adapter sent a result. The reason is its string
    // errors joined, so ["a", "b"] becomes "a; b", or a fixed sentence when there are none.
    if (answer.empty()) {
        std::string errors;
        const json list = payload.is_object() ? payload.value("errors", json()) : json();
        if (list.is_array())
            for (const auto& item : list)
                if (item.is_string()) errors += (errors.empty() ? "" : "; ") + item.get<std::string>();
        return errors.empty() ? std::string("o sub-agente não respondeu nada.") : errors;
    }
    // The cut moves back to a character boundary so that no UTF-8 sequence is split. The notice is
    // added after the cut, so a 30,000-byte answer ends as at most 24,000 bytes plus the notice.
    if (answer.size() > kAnswerLimit)
        answer = answer.substr(0, utf8_floor(answer, kAnswerLimit)) + "\n[resposta truncada pelo Kestrova]";
    const std::uint64_t sum = token_sum(payload.is_object() ? payload.value("tokens", json()) : json());
    return SubagentAnswer{std::move(answer), sum > 0 ? " · " + std::to_string(sum) + " tokens" : ""};
}

// Reads the adapter's events until a final one; the error text, or the answer.
std::variant<SubagentAnswer, std::string> exchange(Coordinator& coordinator, platform::ChildProcess& child,
                                                   LineChannel& channel, const data_cards::SubagentPolicy& policy,
                                                   const std::string& question, const std::string& instance_id,
                                                   std::chrono::steady_clock::time_point deadline) {
    // The deadline is one fixed moment for the whole exchange: cards, approvals and other events
    // do not extend it.
    std::string line;
    for (;;) {
        switch (next_line(channel, deadline, line)) {
            case Wait::timed_out:
                // The 10 minutes are fixed text matching the default of ConsultTiming, 600,000 ms;
                // change the two together.
                return std::string("o sub-agente passou de 10 minutos sem responder.");
            case Wait::closed:
                return std::string("o sub-agente encerrou sem responder.");
            case Wait::line:
                break;
        }
        // With exceptions off, a line that is not JSON parses to a discarded value, which is no
        // object and is skipped. Events of a type not handled below are passed over as well.
        const json event = json::parse(line, nullptr, false);
        if (!event.is_object() || !event.contains("type") || !event["type"].is_string()) continue;
        const std::string type = event["type"];
        const json payload = event.value("payload", json());
        // Gives null for an absent key or a payload that is no object, so the branches need no
        // checks of their own.
        const auto member = [&](const char* key) {
            return payload.is_object() && payload.contains(key) ? payload[key] : json();
        };
        if (type == "card") {
            agent_event_emit(coordinator, "card", instance_id, payload);
        } else if (type == "ready") {
            // The question goes out only after the adapter has said it is ready, not together with
            // the init line.
            if (auto error = write_line(child, {{"text", question}, {"type", "send"}})) return *error;
        } else if (type == "approval") {
            const auto refusal = data_cards::subagent_permission_refusal(member("toolName"), member("input"), policy);
            // The request's id goes back with the decision so that the adapter can tell which
            // request it answers; the input is returned unchanged.
            json reply = {{"allow", !refusal},
                          {"input", member("input")},
                          {"requestId", member("requestId")},
                          {"type", "permission"}};
            // The adapter hands the reason on to the sub-agent.
            if (refusal) reply["message"] = *refusal;
            if (auto error = write_line(child, reply)) return *error;
        } else if (type == "login_required") {
            // Nobody can log in during a consultation, so this ends the run instead of waiting for
            // the deadline.
            return std::string("a ferramenta do sub-agente não está conectada a uma conta (Configurações › Contas).");
        } else if (type == "error") {
            const json message = member("message");
            return message.is_string() ? message.get<std::string>() : std::string("erro do sub-agente");
        } else if (type == "result") {
            return result_of(payload);
        }
    }
}

}  // namespace

// Lists what the sub-agent may reach. Paths to be compared are put into path_compare_form here,
// while `working_folder` keeps the trimmed path as configured.
data_cards::SubagentPolicy subagent_policy_build(const PreparedSubagent& prepared, const LaunchServices& services) {
    const records::AgentConfig& config = prepared.config;
    data_cards::SubagentPolicy policy;
    const std::string cwd(unicode_trim(config.cwd));
    policy.working_folder = cwd;
    for (const auto& folder : services.linked_folders_resolve(config.folders))
        policy.read_roots.push_back(data_cards::path_compare_form(folder));
    if (!cwd.empty()) policy.read_roots.push_back(data_cards::path_compare_form(cwd));
    // Without the card folder only the MySQL and Redis entries are left out, as their client files
    // live in it; SQLite files and PostgreSQL services do not depend on it.
    std::optional<std::filesystem::path> dir;
    try {
        dir = services.database_card_dir(config.id);
    } catch (const UserError&) {
    }
    // Each engine is recognised by what its client is given: SQLite by the database file, MySQL
    // and Redis by their settings file, PostgreSQL by the service name, which is the card's alias.
    for (const auto& card : config.databases) {
        switch (card.engine) {
            case records::Engine::sqlite:
                policy.sqlite_files.push_back(data_cards::path_compare_form(std::string(unicode_trim(card.database))));
                break;
            case records::Engine::mysql:
                if (dir)
                    policy.client_files.push_back(
                        data_cards::path_compare_form(data_cards::mysql_option_file_path(*dir, card.alias)));
                break;
            case records::Engine::redis:
                if (dir)
                    policy.client_files.push_back(
                        data_cards::path_compare_form(data_cards::redis_settings_path(*dir, card.alias)));
                break;
            case records::Engine::postgres:
                policy.pg_services.push_back(card.alias);
                break;
        }
    }
    // Follows the same condition as the "Bash" entry in the init tools; change both together, or
    // the tool is offered and its use refused.
    policy.shell_allowed = prepared.kind == ConsultKind::database;
    return policy;
}

std::variant<SubagentAnswer, std::string> subagent_run(Coordinator& coordinator, const PreparedSubagent& prepared,
                                                       const std::string& question, const std::string& instance_id,
                                                       ConsultTiming timing) {
    const records::AgentConfig& config = prepared.config;
    const LaunchServices& services = *coordinator.env().services;
    json init = agent_launch_setup(config, false, services, SetupFor::consultant);
    init["tools"] =
        prepared.kind == ConsultKind::database ? json{"Bash", "Read", "Grep", "Glob"} : json{"Read", "Grep", "Glob"};
    init["consultant"] = true;
    // Only a server needs the network: a SQLite consultant's commands run in
    // the tool's own sandbox without it.
    if (prepared.kind == ConsultKind::database &&
        std::ranges::all_of(config.databases, [](const auto& card) { return card.engine == records::Engine::sqlite; }))
        init.erase("network");

    platform::ProcessSpec launch;
    try {
        launch = adapter_command(coordinator.env().scripts_dir, config.tool);
        // Selects the account through the child's environment: the variable that names it is set,
        // and those listed in `removed` are taken away so that they do not reach the adapter.
        if (auto env = services.account_env_apply(config.tool, config.account)) {
            launch.env_set[env->variable] = config.account;
            launch.env_remove.insert(launch.env_remove.end(), env->removed.begin(), env->removed.end());
        }
    } catch (const UserError& e) {
        return std::string(e.what());
    }
    // Nothing here reads stderr, and an unread pipe could fill up and stall the child.
    launch.stderr_mode = platform::Stdio::null;
    if (prepared.kind == ConsultKind::database) {
        // The connection files have to exist before the adapter starts. PGSERVICEFILE is where
        // libpq looks up the service names that the policy lists.
        try {
            const auto dir = services.database_card_dir(config.id);
            services.consultant_client_files_write(dir, config.databases);
            launch.env_set["PGSERVICEFILE"] = (dir / "pg_service.conf").string();
        } catch (const UserError& e) {
            return std::string(e.what());
        }
    }

    std::optional<platform::ChildProcess> child;
    try {
        child.emplace(adapter_spawn(launch));
    } catch (const AdapterStartError& e) {
        return std::string(e.what());
    }
    // Shared with the reader thread, which may still be in its read when this function returns.
    auto channel = std::make_shared<LineChannel>();
    // From here the descriptor is a bare number with no owner. The reader closes it when its input
    // ends; if the thread does not start, the `refused` branch does, so it is closed once either
    // way.
    const int out = child->stdout_fd().release();
    const auto refused = coordinator.threads().start([channel, out] {
        pipe_read_lines(out, kLineCap, [&](StreamLine&& line) {
            std::lock_guard lock(channel->mutex);
            // Returning false ends the reading, so a reader left behind stops at its next line
            // instead of filling a queue nobody empties.
            if (channel->abandoned) return false;
            // An overlong line is dropped, not cut, since part of a JSON message could not be
            // parsed.
            if (!line.overlong) channel->lines.push_back(std::move(line.text));
            channel->changed.notify_all();
            return true;
        });
        platform::Fd closing(out);
        std::lock_guard lock(channel->mutex);
        channel->closed = true;
        channel->changed.notify_all();
    });
    if (refused) {
        platform::Fd closing(out);
        adapter_process_stop(*child, coordinator.env().stop_timing);
        return *refused;
    }

    const data_cards::SubagentPolicy policy = subagent_policy_build(prepared, services);
    std::variant<SubagentAnswer, std::string> result;
    // A failed init skips the exchange but not the shutdown below, so the child is stopped in both
    // cases.
    if (auto error = write_line(*child, init)) {
        result = *error;
    } else {
        const auto deadline = std::chrono::steady_clock::now() + timing.deadline;
        result = exchange(coordinator, *child, *channel, policy, question, instance_id, deadline);
    }
    // The write's error is ignored: the child may already have exited, and the result is settled.
    // It must come before the reset, which closes stdin and lets the adapter see the end of its
    // input.
    write_line(*child, {{"type", "close"}});
    child->stdin_fd().reset();
    adapter_process_stop(*child, coordinator.env().stop_timing);
    {
        // Needed even after the stop: the reader may still be at work if another process keeps the
        // output pipe open.
        std::lock_guard lock(channel->mutex);
        channel->abandoned = true;
    }
    return result;
}

}  // namespace kestrova::orchestrator
