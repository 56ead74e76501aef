#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "orchestrator/adapters/command_channel.hpp"
#include "orchestrator/coordinator/card_snapshot.hpp"
#include "orchestrator/coordinator/coordinator.hpp"
#include "orchestrator/turns/turn_result.hpp"

// A Coordinator whose sessions have no adapter process: the lines they send
// are kept unread, the test plays the adapters' results, and the events reach
// `sent` once the lock is released.
namespace kestrova::orchestrator::testing {

// The root of the flow the benches run, and the task the user sent it.
inline constexpr const char* kRoot = "root-1";
inline constexpr const char* kDisplay = "Implemente a busca por nome.";

struct BenchAgent {
    std::string id;
    std::string name;
    records::Role role = records::Role::Livre;
    bool open = true;  // a ready, idle session
};

class SessionBench {
public:
    explicit SessionBench(const std::vector<BenchAgent>& agents) {
        CoordinatorEnv env;
        env.sink = [this](const records::AgentEvent& event) { sent.push_back(event); };
        coordinator_ = std::make_shared<Coordinator>(std::move(env));
        auto& held = lock();
        for (const auto& agent : agents) {
            records::AgentConfig config;
            config.id = agent.id;
            config.workspace_id = "w1";
            config.name = agent.name;
            config.role = agent.role;
            config.tool = "claude";
            held->agents.push_back(config);
        }
        for (const auto& agent : agents)
            if (agent.open) open(held, agent.id);
        unlock();
    }

    CoordinatorLock& lock() { return held_.emplace(std::move(*coordinator_->lock())); }
    void unlock() { held_.reset(); }

    // A ready, idle session; configured instances start with their cards.
    CoordinatedSession& open(CoordinatorLock& held, const std::string& id) {
        auto [sender, receiver] = command_channel();
        adapters_.push_back(std::move(receiver));
        CoordinatedSession& session = held->sessions[id];
        session.commands = std::move(sender);
        const auto config = std::ranges::find(held->agents, id, &records::AgentConfig::id);
        if (config != held->agents.end()) session.card_snapshot = card_snapshot_of(*config);
        session.ready = true;
        session.state = records::AgentState::idle;
        return session;
    }

    // Sessions take the cards the test gave their instances as already sent:
    // the bench has no launch services to send changes with.
    static void cards_sent(CoordinatorLock& held) {
        for (const auto& config : held->agents)
            if (auto session = held->sessions.find(config.id); session != held->sessions.end())
                session->second.card_snapshot = card_snapshot_of(config);
    }

    // The instance's turn ends with `text`, as its adapter would report it.
    void reply(CoordinatorLock& held, const std::string& id, const std::string& text, const std::string& diff = "",
               bool error = false) {
        turn_result_handle(held, id, {{"error", error}, {"text", text}, {"reads", 1}}, diff);
    }

    // The events of these kinds as "kind@instance#link", in order.
    std::vector<std::string> events(const std::set<std::string>& kinds) const {
        std::vector<std::string> seen;
        for (const auto& e : sent)
            if (kinds.contains(e.kind))
                seen.push_back(e.kind + "@" + e.instance_id + (e.link_id ? "#" + *e.link_id : ""));
        return seen;
    }

    const records::AgentEvent* last(const std::string& kind) const {
        for (auto e = sent.rbegin(); e != sent.rend(); ++e)
            if (e->kind == kind) return &*e;
        return nullptr;
    }

    std::vector<records::AgentEvent> sent;

private:
    std::shared_ptr<Coordinator> coordinator_;
    std::optional<CoordinatorLock> held_;
    std::vector<CommandReceiver> adapters_;
};

}  // namespace kestrova::orchestrator::testing
