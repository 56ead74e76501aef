/*
 * Maps each binding to one token and finds the binding again from that token, all under one mutex.
 */
#include "app/bridges/consult_bindings.hpp"

#include "app/bridges/loopback_bridge.hpp"
#include "base/constant_time.hpp"

namespace kestrova::app {

std::string ConsultBindings::token_for(const ConsultBinding& binding) {
    std::lock_guard lock(mutex_);
    auto found = tokens_.find(binding);
    if (found != tokens_.end()) return found->second;
    // A new token is made only for a binding not yet in the table.
    return tokens_.emplace(binding, bridge_token()).first->second;
}

std::optional<ConsultBinding> ConsultBindings::find(const std::string& token) const {
    std::lock_guard lock(mutex_);
    std::optional<ConsultBinding> match;
    // The loop goes on after a match, so its length does not show where the token stands.
    for (const auto& [binding, stored] : tokens_)
        if (constant_time_equal(token, stored) && !match) match = binding;
    return match;
}

void ConsultBindings::keep_only(const std::set<std::string>& configured) {
    std::lock_guard lock(mutex_);
    // Dropped tokens are no longer found, and the same binding gets a new one if asked for again.
    std::erase_if(tokens_, [&](const auto& entry) { return !configured.contains(entry.first.agent); });
}

ConsultBindings& consult_bindings() {
    static ConsultBindings bindings;
    return bindings;
}

}  // namespace kestrova::app
