#include "orchestrator/turns/turn_result.hpp"

#include "accounts/account_signals.hpp"
#include "orchestrator/adapters/payload_members.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/coordinator/text_clip.hpp"
#include "orchestrator/flows/outcome_markers.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/sessions/session_stop.hpp"
#include "orchestrator/tasks/account_limits.hpp"
#include "orchestrator/tasks/flow_cancel.hpp"
#include "orchestrator/tasks/flow_report.hpp"
#include "orchestrator/tasks/task_queue.hpp"
#include "orchestrator/turns/flow_step.hpp"
#include "orchestrator/turns/login_required.hpp"
#include "orchestrator/turns/turn_cancel.hpp"

namespace kestrova::orchestrator {

namespace {

// The flow keeps this much of its first instance's last answer.
constexpr std::size_t kFlowAnswerLimit = 8000;
// Replies this long or longer are not searched for limit and login phrases.
constexpr std::size_t kPhraseReplyLimit = 500;

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : std::string(separator)) + part;
    return text;
}

// A count of files read: an integer above 0 (1.0 or 1e0 do not count).
bool read_some_files(const nlohmann::json& reads) {
    if (reads.is_number_unsigned()) return reads.get<std::uint64_t>() > 0;
    return reads.is_number_integer() && reads.get<std::int64_t>() > 0;
}

void book_usage(CoordinatorLock& lock, const std::string& instance_id, const FlowTask& task,
                const nlohmann::json& payload) {
    auto flow = lock->flows.find(task.root_id);
    if (flow == lock->flows.end()) return;
    const nlohmann::json tokens = member_or_null(payload, "tokens");
    std::optional<double> cost;
    if (tokens.is_object() && tokens.contains("costUsd") && tokens["costUsd"].is_number())
        cost = tokens["costUsd"].get<double>();
    flow_usage_add(flow->second, instance_id, agent_display_name(lock.state(), instance_id),
                   agent_tool_of(lock.state(), instance_id), usage_record_from_json(tokens), cost);
    if (flow->second.instance == instance_id) {
        const nlohmann::json text = member_or_null(payload, "text");
        flow->second.answer = clip_text_with_marker(text.is_string() ? text.get<std::string>() : "", kFlowAnswerLimit);
    }
}

// `close`: the session's adapter goes too; else only its queued work.
void turn_failed(CoordinatorLock& lock, const std::string& instance_id, const FlowTask& task,
                 const std::vector<std::string>& errors, bool close) {
    const std::string name = agent_display_name(lock.state(), instance_id);
    const std::string failure =
        errors.empty() ? name + " terminou com erro; consulte o terminal." : name + ": " + joined(errors, "; ");
    task_flow_interrupt(lock.state(), task, failure);
    const std::string notice = name + " não concluiu a revisão/execução: " +
                               (errors.empty() ? std::string("consulte o erro no terminal") : joined(errors, "; "));
    if (task.group) flow_cancel(lock, task.group->id, notice);
    joint_flows_cancel_for_instance(lock, instance_id);
    // The queued tasks of other flows are dropped with the session's work;
    // their flows end as interrupted, not as finished.
    session_flows_interrupt(lock, instance_id, failure);
    if (CoordinatedSession* session = session_lookup(lock.state(), instance_id)) {
        if (close)
            session_work_reset(lock, *session, true);
        else
            session->queue.clear();
    }
}

}  // namespace

void turn_result_handle(CoordinatorLock& lock, const std::string& instance_id, const nlohmann::json& payload,
                        const std::string& diff) {
    account_limits_record(lock, instance_id, member_or_null(payload, "limits"), false);
    CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    if (!session) return;
    if (const auto id = member_or_null(payload, "sessionId"); id.is_string() && !id.get<std::string>().empty())
        session->conversation_id = id.get<std::string>();
    session->background_done_chat.reset();
    std::optional<FlowTask> task = std::exchange(session->current_task, std::nullopt);
    if (!task) return;
    book_usage(lock, instance_id, *task, payload);
    session->approvals.clear();
    if (session->turn_cancelled) {
        session->turn_cancelled = false;
        turn_cancel_finish(lock, instance_id, std::move(*task), payload);
        session_pump(lock, instance_id);
        flow_finish_report(lock);
        return;
    }

    const nlohmann::json text_value = member_or_null(payload, "text");
    const std::string text = text_value.is_string() ? text_value.get<std::string>() : "";
    std::vector<std::string> errors;
    if (const auto list = member_or_null(payload, "errors"); list.is_array())
        for (const auto& item : list)
            if (item.is_string()) errors.push_back(item.get<std::string>());
    const bool blind_approval = session->read_check && !read_some_files(member_or_null(payload, "reads")) &&
                                parse_review_verdict(text) == ReviewVerdict::approved;
    if (blind_approval) errors.insert(errors.begin(), std::string(kBlindApproval));
    const nlohmann::json error = member_or_null(payload, "error");
    const bool failed = blind_approval || !error.is_boolean() || error.get<bool>();
    // A tool without a login keeps its session: the next task, after a login
    // in Contas, goes to the same conversation.
    bool login_missing = false;
    if (failed && !blind_approval) {
        // Only a short reply is read for the phrases: a long one may merely discuss limits.
        const std::string all_errors = joined(errors, "\n");
        const bool short_reply = text.size() < kPhraseReplyLimit;
        // An adapter that found no login for the task refuses it without the tool's words.
        const bool login = session->login_missing || accounts::is_auth_failure_text(all_errors) ||
                           (short_reply && accounts::is_auth_failure_text(text));
        const bool limit =
            accounts::is_usage_limit_text(all_errors) || (short_reply && accounts::is_usage_limit_text(text));
        if ((login || limit) && account_result_take_over(lock, instance_id, *task, login)) return;
        // The tool's own words would tell the user to type a command that does
        // nothing here: the sentence that leads to Contas stands in for them.
        if (login) {
            // The adapter's own report came with the task's refusal.
            if (!session->login_missing) login_required_report(lock, instance_id, *session);
            errors = {accounts::login_required_text(agent_tool_of(lock.state(), instance_id))};
            login_missing = true;
            if (auto flow = lock->flows.find(task->root_id); flow != lock->flows.end())
                flow->second.login_missing = true;
        }
    }

    agent_state_set(lock, instance_id,
                    failed && !login_missing ? records::AgentState::error : records::AgentState::idle);
    nlohmann::json result = {{"text", text},
                             {"error", failed},
                             {"errors", errors},
                             {"usage", member_or_null(payload, "usage")},
                             {"costUsd", member_or_null(payload, "costUsd")},
                             {"rootId", task->root_id},
                             {"schedule", task->schedule_id ? nlohmann::json(*task->schedule_id) : nlohmann::json()}};
    // The interface asks for a login instead of telling of an error.
    if (login_missing) result["loginRequired"] = true;
    agent_event_emit(lock, "result", instance_id, task->link_id, std::move(result));
    if (task->chat_id)
        agent_event_emit(lock, "chat_reply", instance_id, std::nullopt,
                         {{"chatId", *task->chat_id}, {"text", text}, {"error", failed}, {"errors", errors}});
    if (failed)
        turn_failed(lock, instance_id, *task, errors, !login_missing);
    else if (!task->background && !task->chat_id)
        flow_step_after_result(lock, instance_id, std::move(*task), text, diff);
    session_pump(lock, instance_id);
    flow_finish_report(lock);
}

}  // namespace kestrova::orchestrator
