#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

// The workspace operations the assistant asks for, pending until the page
// claims and answers them: each is emitted as "kestrova-assistant-request",
// and its relay waits for assistant_reply within two limits.
namespace kestrova::assistant {

struct RequestLimits {
    // Given up when not claimed within this long of the emit...
    std::chrono::milliseconds claim{30'000};
    // ...or claimed and not answered within this long of it: the workspace
    // tool server's client gives up on a call after 60 s.
    std::chrono::milliseconds answer{50'000};
    // How often the relay looks at the clock while it waits.
    std::chrono::milliseconds poll{250};
};

// The page's answer: its result, or its error text.
using RequestOutcome = std::variant<nlohmann::json, std::string>;

class AssistantRequests {
public:
    // Emits the request event: false when no page is open to take it (nothing
    // is emitted then); throws (its text is the relay's error) when it cannot.
    using Emit = std::function<bool(const nlohmann::json& payload)>;

    AssistantRequests(Emit emit, RequestLimits limits = {});

    // Relays one operation and waits: {"result"} or {"error"}. Thread-safe;
    // the table's lock is never held while waiting.
    nlohmann::json relay(const std::string& workspace, const std::string& action, const nlohmann::json& args);

    // assistant_claim: true when the request is pending (it is now claimed).
    bool claim(const std::string& id);
    // assistant_reply: delivers the error when given, else the result; an
    // unknown id is ignored.
    void reply(const std::string& id, const nlohmann::json& result, const std::optional<std::string>& error);

private:
    struct Pending {
        std::promise<RequestOutcome> reply;
        bool claimed = false;
    };

    Emit emit_;
    RequestLimits limits_;
    std::mutex mutex_;
    std::map<std::string, Pending> pending_;
};

// The program's table: its events go out through the assistant's handle.
AssistantRequests& assistant_requests();

}  // namespace kestrova::assistant
