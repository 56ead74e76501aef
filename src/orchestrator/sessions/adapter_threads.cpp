/*
 * Runs the stream threads of an adapter process and turns its output into events for the
 * Coordinator's handler. Each thread owns its end of the pipe, blocks on it without the lock, and
 * takes the lock only for the short call that delivers an event. A "result" event first takes a
 * detour through the folder diff, which is handed over together with it. The end of standard
 * output is what reports the adapter as closed and releases its process; the other two threads do
 * neither.
 */
#include "orchestrator/sessions/adapter_threads.hpp"

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "orchestrator/adapters/adapter_line_parse.hpp"
#include "orchestrator/adapters/adapter_pipe_io.hpp"
#include "orchestrator/coordinator/coordinator.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/coordinator/text_clip.hpp"
#include "orchestrator/sessions/folder_diff.hpp"
#include "orchestrator/sessions/session_start.hpp"
#include "orchestrator/sessions/session_stop.hpp"

namespace kestrova::orchestrator {

namespace {

// One locked call of the handler; a poisoned Coordinator drops the event.
void deliver(Coordinator& coordinator, const std::string& instance_id, const std::string& token,
             const std::string& type, nlohmann::json payload, const std::string& diff = {}) {
    if (auto lock = coordinator.lock())
        coordinator.env().adapter_events(*lock, instance_id, token, type, std::move(payload), diff);
}

// The folder diff of a successful turn whose work a link hands on; git runs
// with the lock released.
std::string result_diff(Coordinator& coordinator, const std::string& instance_id, const std::string& token,
                        const nlohmann::json& payload) {
    // Only an explicit "error": false counts as success; a payload that lacks the field gets an
    // empty diff, as a failed turn does.
    if (!payload.is_object() || payload.find("error") == payload.end() || payload["error"] != false) return {};
    std::string folder;
    std::optional<std::string> baseline;
    {
        // The inner scope bounds the lock. The folder and the baseline are copied out because the
        // config pointer refers to state that may change once the lock is released.
        auto lock = coordinator.lock();
        if (!lock || !round_diff_wanted(lock->state(), instance_id, token)) return {};
        const auto* config = agent_config_find(lock->state(), instance_id);
        folder = config ? config->cwd : std::string();
        // A baseline of another folder says nothing about this one.
        if (auto start = task_start_baseline(lock->state(), instance_id); start && start->folder == folder)
            baseline = start->tree;
    }
    // Without a recorded start in this same folder the baseline is passed on empty.
    return task_folder_diff(folder, baseline);
}

// Returning true moves on to the next line, so overlong and unparseable lines are skipped. Invalid
// UTF-8 returns false and ends the reading, after which the caller reports the adapter as closed.
void read_events(Coordinator& coordinator, const std::string& instance_id, const std::string& token, int fd) {
    pipe_read_lines(fd, kAdapterLineLimit, [&](StreamLine&& line) {
        if (line.overlong) return true;
        if (!utf8_valid(line.text)) return false;
        auto event = parse_adapter_line(line.text);
        if (!event) return true;
        // Computed before the delivery below, which moves the payload away and takes the lock that
        // the diff must not hold.
        const std::string diff =
            event->type == "result" ? result_diff(coordinator, instance_id, token, event->payload) : std::string();
        deliver(coordinator, instance_id, token, event->type, std::move(event->payload), diff);
        return true;
    });
}

// The handler sees "closed" first, and the session is looked up only afterwards because the
// handler may have changed it. The token check keeps a successor's process from being released,
// and the child check covers a process that was already taken.
void output_ended(Coordinator& coordinator, const std::string& instance_id, const std::string& token) {
    auto lock = coordinator.lock();
    if (!lock) return;
    coordinator.env().adapter_events(*lock, instance_id, token, "closed", nlohmann::json::object(), {});
    CoordinatedSession* session = session_lookup(lock->state(), instance_id);
    if (session && session->token == token && session->child)
        adapter_process_release(coordinator, std::move(session->child));
}

}  // namespace

std::optional<std::string> start_stdin_writer(Coordinator& coordinator, const std::string& instance_id,
                                              const std::string& token, platform::Fd in, CommandReceiver commands) {
    // The shared pointer keeps the Coordinator alive for as long as the thread runs, so it must
    // itself be owned by a shared pointer. The lambda owns the pipe end and the receiver, and both
    // go when it is destroyed.
    return coordinator.threads().start([coordinator = coordinator.shared_from_this(), instance_id, token,
                                        in = std::move(in), commands = std::move(commands)]() mutable {
        while (auto line = commands.next()) {
            // The newline ends the command, as the adapter is sent one command per line.
            line->push_back('\n');
            if (auto error = pipe_write_all(in.get(), *line)) {
                // Refuse further commands before anyone can learn of the failure.
                { CommandReceiver stopped = std::move(commands); }
                deliver(*coordinator, instance_id, token, "error",
                        {{"message", "Falha ao enviar comando ao adaptador: " + *error}});
                return;
            }
        }
    });
}

std::optional<std::string> start_stdout_reader(Coordinator& coordinator, const std::string& instance_id,
                                               const std::string& token, platform::Fd out) {
    return coordinator.threads().start(
        [coordinator = coordinator.shared_from_this(), instance_id, token, out = std::move(out)]() mutable {
            read_events(*coordinator, instance_id, token, out.get());
            // Closed before the ending is reported, so the descriptor is not kept open while
            // waiting for the lock.
            out.reset();
            output_ended(*coordinator, instance_id, token);
        });
}

std::optional<std::string> start_stderr_reader(Coordinator& coordinator, const std::string& instance_id,
                                               const std::string& token, platform::Fd err) {
    return coordinator.threads().start(
        [coordinator = coordinator.shared_from_this(), instance_id, token, err = std::move(err)]() mutable {
            pipe_read_lines(err.get(), kDiagnosticLimit, [&](StreamLine&& line) {
                std::string text = std::move(line.text);
                // The cut must fall between characters, or the validity check below would refuse
                // the line for a character split in half. The mark is added after that check, so a
                // cut line can end up slightly longer than the limit.
                if (line.overlong) text.resize(utf8_floor(text, kDiagnosticLimit));
                if (!utf8_valid(text)) return false;
                if (line.overlong) text += kTruncatedMark;
                deliver(*coordinator, instance_id, token, "diagnostic", {{"text", std::move(text)}});
                return true;
            });
        });
}

}  // namespace kestrova::orchestrator
