/*
 * Delivers one call's outcome to its front end at most once, and rejects from the destructor a
 * call nobody answered.
 */
#include "app/commands/responder.hpp"

#include <utility>

namespace kestrova::app {

namespace {
constexpr const char* dropped_call_text = "O comando foi cancelado porque o Kestrova está encerrando.";
}

// The source is marked answered, so its destructor stays silent and only the new object owes the
// reply.
Responder::Responder(Responder&& other) noexcept
    : frontend_(other.frontend_), call_(other.call_), answered_(std::exchange(other.answered_, true)) {}

Responder::~Responder() {
    if (!answered_) answer({false, dropped_call_text});
}

void Responder::resolve(std::string json_text) { answer({true, std::move(json_text)}); }

void Responder::reject(std::string text) { answer({false, std::move(text)}); }

void Responder::answer(Reply reply) {
    // A moved-from reply also stops here, so Dispatcher::run may call reject on it after a `later`
    // handler that took it throws.
    if (answered_) return;
    answered_ = true;
    frontend_->with([&](Frontend& frontend) { frontend.reply(call_, std::move(reply)); });
}

}  // namespace kestrova::app
