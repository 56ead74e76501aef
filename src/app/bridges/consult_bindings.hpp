#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

// The consult bridge's tokens: one per tool server, bound to the instance,
// card kind and card it serves, so a server can act only as that instance on
// that card. A binding keeps its token across launches and loses it when its
// instance leaves the configuration. Thread-safe.
namespace kestrova::app {

struct ConsultBinding {
    std::string agent;
    std::string kind;
    std::string card;
    auto operator<=>(const ConsultBinding&) const = default;
};

class ConsultBindings {
public:
    // The binding's token, made on first use. Throws when no random token can be made.
    std::string token_for(const ConsultBinding& binding);
    // The binding a token stands for. Every stored token is compared in full,
    // so the time tells nothing about their bytes.
    std::optional<ConsultBinding> find(const std::string& token) const;
    // Drops the tokens of every instance not in `configured`.
    void keep_only(const std::set<std::string>& configured);

private:
    mutable std::mutex mutex_;
    std::map<ConsultBinding, std::string> tokens_;
};

// The program's one table, shared by the card servers' entries and the bridge.
ConsultBindings& consult_bindings();

}  // namespace kestrova::app
