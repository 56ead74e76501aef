#pragma once

#include <functional>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "app/bridges/bridge_connection.hpp"
#include "app/bridges/bridge_request.hpp"
#include "app/bridges/card_tool_reply.hpp"
#include "app/bridges/consult_bindings.hpp"

// The consult bridge's requests: a card tool server's tool call, dispatched
// to its kind's handler, or a consultation server's question, each as the
// instance and card its token is bound to.
namespace kestrova::app {

// A card kind's tool: (instance, card, tool, args) → answer text or error.
using CardToolHandler = std::function<CardToolReply(const std::string& agent, const std::string& card,
                                                    const std::string& tool, const nlohmann::json& args)>;

// The handler of a card kind; a later registration of the kind replaces it.
void consult_kind_register(const std::string& kind, CardToolHandler handler);

// A question to the sub-agent that reads a card: (instance, card, trimmed
// question) → answer text or error. Blocks for the whole consultation.
using QuestionHandler =
    std::function<CardToolReply(const std::string& agent, const std::string& card, const std::string& question)>;

// The consultation servers' tokens are bound to this kind.
inline constexpr const char* kConsultKind = "consult";

// The handler of questions; a later registration replaces it.
void consult_question_register(QuestionHandler handler);

// The reply object for one request already read, whose token stands for
// `binding`: refused when it claims another agent, kind or card.
nlohmann::json consult_request_answer(const nlohmann::json& request, const ConsultBinding& binding);

// Reads one request line of the connection, checks its token against the
// bindings, answers one line and closes.
void consult_bridge_handle(BridgeConnection connection, const ConsultBindings& bindings, const BridgeLimits& limits);

}  // namespace kestrova::app
