/*
 * Keeps at most one running adapter process per workspace and talks to it in JSON lines: commands
 * go to its input, and a reader thread turns its output into page events. The session map is the
 * shared state, and lookups, command writes and removals happen under its lock. Whoever takes a
 * session out of the map owns ending its process, so the reader and the stop functions never both
 * end it. The session id tells a reader whether the map still holds its own session or a later one
 * of the same workspace. On exit the threads are told to stop before the map is emptied.
 */
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/bridges/assistant_bridge.hpp"
#include "app/bridges/loopback_bridges.hpp"
#include "app/scripts_dir.hpp"
#include "app/tool_programs.hpp"
#include "assistant/assistant.hpp"
#include "assistant/assistant_events.hpp"
#include "assistant/assistant_launch.hpp"
#include "base/unicode_trim.hpp"
#include "base/user_error.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "orchestrator/adapters/adapter_commands.hpp"
#include "orchestrator/adapters/adapter_line_parse.hpp"
#include "orchestrator/adapters/adapter_pipe_io.hpp"
#include "orchestrator/adapters/adapter_process.hpp"
#include "terminals/model_effort.hpp"

namespace kestrova::assistant {

namespace {

using nlohmann::json;
using Sessions = Assistant::Sessions;

// Claude Code gives a tool call this long (ms): longer than the bridge's
// 90 s wait for the page, so the bridge's own answer always arrives.
constexpr const char* kToolTimeoutMs = "100000";

AssistantEnv program_env() {
    return {[] { return app::scripts_dir(); }, assistant_emit, {}};
}

// Compact dump escapes line feeds inside strings, so one message is exactly one line. Invalid
// UTF-8 is replaced instead of making dump throw.
std::string line_of(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

// Ends a session taken out of the map: the close line (ignored when it
// fails), its input closed, then the bounded stop of its process tree.
void session_end(AssistantSession& session, platform::StopTiming timing) {
    // A session without a process has nothing to close or stop.
    if (!session.process) return;
    (void)orchestrator::pipe_write_all(session.process->stdin_fd().get(), line_of({{"type", "close"}}));
    // Closing the input gives the adapter an end of file even when the close line could not be
    // written, so it can leave by itself before the stop below.
    session.process->stdin_fd().reset();
    orchestrator::adapter_process_stop(*session.process, timing);
}

using SessionMap = std::map<std::string, AssistantSession>;

// The caller holds the lock. Comparing the id matters after a stop and a new start: the workspace
// is in the map again, but an old reader must not act on the new session.
bool is_current(const SessionMap& sessions, const std::string& workspace, const std::string& session_id) {
    const auto found = sessions.find(workspace);
    return found != sessions.end() && found->second.session_id == session_id;
}

// Answers a tool approval from the reader thread without asking the page: assistant_tool_allowed
// decides, and the request's id and input go back with the decision.
void answer_approval(Sessions& sessions, const std::string& workspace, const std::string& session_id,
                     const json& payload) {
    // A payload that is no object, or lacks the key, gives null, so a malformed request still gets
    // an answer line.
    const auto member = [&](const char* key) {
        if (!payload.is_object()) return json();
        const auto found = payload.find(key);
        return found == payload.end() ? json() : *found;
    };
    const std::string line = line_of({{"type", "permission"},
                                      {"requestId", member("requestId")},
                                      {"allow", assistant_tool_allowed(payload)},
                                      {"input", member("input")}});
    // The line is built before the lock is taken. Under it, the session is checked and written in
    // one go, so the process cannot be taken away between the two.
    auto held = sessions.lock();
    if (!held || !is_current(**held, workspace, session_id)) return;
    (void)orchestrator::pipe_write_all((**held)[workspace].process->stdin_fd().get(), line);
}

// Forwards the adapter's messages as "kestrova-assistant" while the session
// is still this one; at the end of its output removes it and reports "closed".
void assistant_output_reader(std::shared_ptr<Sessions> sessions, AssistantEnv env, std::string workspace,
                             std::string session_id, platform::Fd out) {
    // Returning true goes on to the next line. Overlong lines and lines that do not parse are
    // skipped, while text that is not UTF-8 returns false and gives up on the adapter's output.
    orchestrator::pipe_read_lines(out.get(), orchestrator::kAdapterLineLimit, [&](orchestrator::StreamLine&& line) {
        if (line.overlong) return true;
        if (!utf8_valid(line.text)) return false;
        auto message = orchestrator::parse_adapter_line(line.text);
        if (!message) return true;
        if (message->type == "approval") {
            answer_approval(*sessions, workspace, session_id, message->payload);
            return true;
        }
        // The lock covers only the check and is released before emit, so a slow receiver does not
        // hold up the other sessions.
        bool current = false;
        if (auto held = sessions->lock()) current = is_current(**held, workspace, session_id);
        if (current) env.emit(workspace, message->type, message->payload);
        return true;
    });
    // With the read end closed, an adapter that is still writing gets an error instead of blocking
    // on a full pipe while it is being stopped.
    out.reset();
    // Check and removal share one lock. If a stop function took the session first, ended stays
    // empty and stopping the process is left to it.
    std::optional<AssistantSession> ended;
    if (auto held = sessions->lock(); held && is_current(**held, workspace, session_id)) {
        ended = std::move((**held)[workspace]);
        (*held)->erase(workspace);
    }
    if (!ended) return;
    ended->process->stdin_fd().reset();
    orchestrator::adapter_process_stop(*ended->process, env.stop_timing);
    env.emit(workspace, "closed", nullptr);
}

// Runs with the map's lock held from the first check to the reader's start, so two starts for one
// workspace cannot both spawn an adapter.
void start_locked(Assistant& assistant, SessionMap& sessions, const std::string& workspace, const std::string& cwd,
                  const std::string& model) {
    // Checked under the lock because assistant_stop_all stops the threads first and empties the
    // map afterwards: a start that got past this line still puts its session where that swap finds
    // it.
    if (assistant.threads().stopping()) throw UserError(kProgramEnding);
    // An open session is kept as it is, even when cwd or model differ from the ones it was started
    // with.
    if (sessions.contains(workspace)) return;
    if (auto error = terminals::validate_model_effort("claude", model, "")) throw UserError(*error);
    const app::BridgeEndpoint* bridge = app::loopback_bridge_assistant();
    if (!bridge) throw UserError("Não foi possível abrir o canal do assistente.");

    const auto scripts = assistant.env().scripts_dir();
    const json init = assistant_init_message(
        cwd, app::find_tool_executable("claude"), model,
        workspace_server_entry(scripts, {bridge->port, app::assistant_workspace_token(workspace)}, workspace));

    auto launch = orchestrator::adapter_command(scripts, "claude");
    launch.stderr_mode = platform::Stdio::null;
    launch.env_set["MCP_TOOL_TIMEOUT"] = kToolTimeoutMs;
    auto process = std::make_unique<platform::ChildProcess>(orchestrator::adapter_spawn(launch));
    // A failed init write leaves nothing running: the process is ended as it goes.
    if (auto error = orchestrator::pipe_write_all(process->stdin_fd().get(), line_of(init))) throw UserError(*error);

    // The output goes to the reader thread, which owns it from here on; the session keeps the
    // process and its input.
    platform::Fd out = std::move(process->stdout_fd());
    const std::string session_id = uuid_v4();
    // The session enters the map before its reader runs, since the reader drops messages of a
    // session it cannot find there. Its first check waits until this function's caller releases
    // the lock.
    sessions[workspace] = AssistantSession{std::move(process), session_id};
    try {
        // The lambda holds its own reference to the map and a copy of the environment, so it does
        // not depend on the Assistant object. It is mutable because out is moved onwards.
        assistant.threads().start([sessions = assistant.sessions(), env = assistant.env(), workspace, session_id,
                                   out = std::move(out)]() mutable {
            assistant_output_reader(sessions, env, workspace, session_id, std::move(out));
        });
    } catch (const std::system_error& e) {
        // Without a reader nobody would take the adapter's output, so the session just added is
        // removed and ended before the error is reported.
        auto session = std::move(sessions[workspace]);
        sessions.erase(workspace);
        session_end(session, assistant.env().stop_timing);
        throw UserError(std::string("Não foi possível abrir o adaptador Node: ") + e.what());
    }
}

// Writes one command line to the workspace's adapter, under the lock.
void assistant_write_line(Assistant& assistant, const std::string& workspace, const json& command) {
    // The lock is held during the write, so lines from several callers and the reader's approval
    // answers do not mix, and the process stays in the map until the line is out.
    assistant.sessions()->with([&](SessionMap& sessions) {
        const auto found = sessions.find(workspace);
        if (found == sessions.end()) throw UserError("O assistente deste workspace não está aberto.");
        if (auto error = orchestrator::pipe_write_all(found->second.process->stdin_fd().get(), line_of(command)))
            throw UserError(*error);
    });
}

}  // namespace

Assistant::Assistant() : Assistant(program_env()) {}
Assistant::Assistant(AssistantEnv env) : env_(std::move(env)) {}

void assistant_start(Assistant& assistant, const std::string& workspace, const std::string& cwd,
                     const std::string& model) {
    assistant.sessions()->with([&](SessionMap& sessions) { start_locked(assistant, sessions, workspace, cwd, model); });
}

void assistant_send(Assistant& assistant, const std::string& workspace, const std::string& text) {
    // Trimming serves only the check; the text is sent with its spaces and line breaks.
    if (unicode_trim(text).empty()) throw UserError("Escreva uma mensagem para o assistente.");
    assistant_write_line(assistant, workspace, {{"type", "send"}, {"text", text}});
}

void assistant_interrupt(Assistant& assistant, const std::string& workspace) {
    assistant_write_line(assistant, workspace, {{"type", "interrupt"}});
}

void assistant_reset(Assistant& assistant, const std::string& workspace) {
    assistant_write_line(assistant, workspace, {{"type", "reset"}});
}

void assistant_stop(Assistant& assistant, const std::string& workspace) {
    // Taking the session out under the lock makes this call its only owner; ending it happens
    // after the lock is released.
    std::optional<AssistantSession> taken = assistant.sessions()->with([&](SessionMap& sessions) {
        std::optional<AssistantSession> session;
        if (const auto found = sessions.find(workspace); found != sessions.end()) {
            session = std::move(found->second);
            sessions.erase(found);
        }
        return session;
    });
    if (!taken) return;
    // Waiting for the process is not the caller's business.
    auto session = std::make_shared<AssistantSession>(std::move(*taken));
    // Copied so that the thread needs nothing from the Assistant. The session is shared, not
    // moved, so it is still here for the fallback if the thread cannot start.
    const auto timing = assistant.env().stop_timing;
    try {
        assistant.threads().start([session, timing] { session_end(*session, timing); });
    } catch (const std::system_error&) {
        // No thread could be started, so the caller waits for the bounded stop itself.
        session_end(*session, timing);
    }
}

void assistant_stop_all(Assistant& assistant) {
    // No session starts from here on.
    assistant.threads().stop();
    // Poisoned or not, the sessions are still processes to end.
    SessionMap taken;
    // The swap empties the map in one step, so readers no longer find their sessions and leave the
    // ending to this function.
    taken.swap(*assistant.sessions()->lock_ignoring_poison());
    // All at once, so that the exit's bound is shared.
    std::vector<std::thread> ends;
    // Each thread refers to an entry of taken, so all of them must be joined before taken goes out
    // of scope.
    for (auto& [workspace, session] : taken)
        ends.emplace_back([&session, timing = platform::exit_stop_timing(assistant.env().stop_timing)] {
            session_end(session, timing);
        });
    for (auto& end : ends) end.join();
    // The readers say "closed" to the page, which is still there.
    assistant.threads().wait_all(kThreadsExitWait);
}

}  // namespace kestrova::assistant
