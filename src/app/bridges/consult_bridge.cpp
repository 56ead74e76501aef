/*
 * Answers the consult bridge's requests by passing them to handlers registered at run time. A
 * connection is read and its token resolved to a binding, the request's claims are compared with
 * that binding, and the call then goes to a card kind's handler or to the question handler.
 * Handlers sit in one mutex-guarded table shared by registration and dispatch, so a kind must be
 * registered before its first request or that request gets an error reply.
 */
#include "app/bridges/consult_bridge.hpp"

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/bridges/bridge_request.hpp"
#include "base/json_text.hpp"
#include "base/unicode_trim.hpp"

namespace kestrova::app {

namespace {

using nlohmann::json;

struct KindTable {
    std::mutex mutex;
    std::map<std::string, CardToolHandler> handlers;
    QuestionHandler questions;
};

KindTable& kinds() {
    static KindTable table;
    return table;
}

json error(std::string text) { return {{"error", std::move(text)}}; }

// Turns a handler's result into the wire object: a ConsultError holding "x" becomes {"error":
// "x"}, a plain string "x" becomes {"answer": "x"}.
json reply_of(CardToolReply result) {
    if (auto* failure = std::get_if<ConsultError>(&result)) return error(std::move(failure->text));
    return {{"answer", std::get<std::string>(std::move(result))}};
}

json card_tool_answer(const json& request, const ConsultBinding& binding) {
    // The handler is copied out so that it runs with the table unlocked: a slow tool then holds up
    // neither other requests nor registrations, and a handler that registers another cannot
    // deadlock.
    CardToolHandler handler;
    {
        std::lock_guard lock(kinds().mutex);
        auto found = kinds().handlers.find(binding.kind);
        if (found != kinds().handlers.end()) handler = found->second;
    }
    if (!handler) return error("Card desconhecido.");
    auto args = request.find("args");
    try {
        return reply_of(
            handler(binding.agent, binding.card, json_text(request, "tool"), args == request.end() ? json() : *args));
    } catch (const std::exception& e) {
        return error(e.what());
    }
}

json question_answer(const json& request, const ConsultBinding& binding) {
    const std::string question(unicode_trim(json_text(request, "question")));
    if (question.empty()) return error("Escreva a pergunta para o sub-agente.");
    QuestionHandler handler;
    {
        std::lock_guard lock(kinds().mutex);
        handler = kinds().questions;
    }
    if (!handler) return error("Este recurso ainda não está disponível nesta versão.");
    try {
        return reply_of(handler(binding.agent, binding.card, question));
    } catch (const std::exception& e) {
        return error(e.what());
    }
}
}  // namespace

void consult_question_register(QuestionHandler handler) {
    std::lock_guard lock(kinds().mutex);
    kinds().questions = std::move(handler);
}

void consult_kind_register(const std::string& kind, CardToolHandler handler) {
    std::lock_guard lock(kinds().mutex);
    kinds().handlers[kind] = std::move(handler);
}

json consult_request_answer(const json& request, const ConsultBinding& binding) {
    const auto kind = request.find("kind");
    // A missing or non-string "kind" makes the request a question, which passes only with a token
    // bound to kConsultKind.
    const bool tool_call = kind != request.end() && kind->is_string();
    // The caller is whom the token was made for; a request naming anyone else is not trusted.
    if (json_text(request, "agent") != binding.agent || json_text(request, "card") != binding.card ||
        (tool_call ? kind->get<std::string>() : std::string(kConsultKind)) != binding.kind)
        return error(kBridgeNotBound);
    return tool_call ? card_tool_answer(request, binding) : question_answer(request, binding);
}

void consult_bridge_handle(BridgeConnection connection, const ConsultBindings& bindings, const BridgeLimits& limits) {
    std::optional<ConsultBinding> binding;
    const auto request = read_bridge_request(
        connection,
        [&](const std::string& token) {
            // The reader needs only a yes or no, so the binding found is kept here for the answer
            // below.
            binding = bindings.find(token);
            return binding.has_value();
        },
        limits);
    if (!request || !binding) return;
    write_bridge_answer(connection, consult_request_answer(*request, *binding));
}

}  // namespace kestrova::app
