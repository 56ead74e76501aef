/*
 * Answers an agent's board tool calls and writes the prompt text that describes them.
 * board_agent_tool first collects what it needs from the port into a BoardToolContext, then takes
 * the store's lock and dispatches on the tool name. Listing only reads, while create, move and
 * comment go through board_change_locked. Helpers refuse by throwing StorageError from any depth,
 * and board_agent_tool turns that into a BoardRefusal. A created card may then be linked to the
 * running task in a second change, and the event follows once both are done.
 */
#include "storage/board_tools.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "storage/board_store.hpp"

namespace kestrova::storage {

namespace {

using nlohmann::json;
using records::Board;
using records::Card;
using records::Column;

// Shared by create_card, which writes the reply, and created_id, which reads the id back out of
// it. Changing the reply's form in one place alone would stop new cards from being linked.
constexpr std::string_view kCreatedPrefix = "Card criado: ";
// Counted in bytes, so a text with accented letters is cut after fewer than 300 characters.
constexpr std::size_t kListedDescriptionBytes = 300;

// A snapshot taken before the store's lock, so the tools need no port call while they hold it.
// `root` is empty when the instance has no running task, and `names` maps agent ids to the names
// shown in replies.
struct BoardToolContext {
    std::string instance;
    std::string name;
    std::string workspace;
    std::string root;
    std::map<std::string, std::string> names;
    bool board = false;
};

// Being noreturn, it can end functions that return a reference, such as column_arg. Thrown inside
// a change, it leaves board_change_locked before the stored board is replaced.
[[noreturn]] void refuse(std::string message) { throw StorageError(std::move(message)); }

// Unwraps a rule's answer or refuses with its message, so a tool can use the value directly inside
// a change.
template <class T>
T taken(BoardResult<T> result) {
    if (auto* refusal = std::get_if<BoardRefusal>(&result)) refuse(refusal->message);
    return std::get<T>(std::move(result));
}

std::string column_names(const std::vector<Column>& columns) {
    std::string names;
    for (const Column& c : columns) names += (names.empty() ? "" : ", ") + c.name;
    return names;
}

// Names the first final column in board order, or "nenhuma" when the board has none.
std::string first_final_name(const Board& board) {
    auto found = std::find_if(board.columns.begin(), board.columns.end(), [](const Column& c) { return c.final; });
    return found == board.columns.end() ? "nenhuma" : found->name;
}

// Ids must match exactly, names match without regard to case. Both are tested column by column, so
// an earlier column with a matching name wins over a later one with a matching id. The reference
// points into `board` and must not outlive a change to its columns.
const Column& column_arg(const Board& board, const std::string& text) {
    const std::string wanted(unicode_trim(text));
    const std::string lowered = unicode_lower(wanted);
    for (const Column& c : board.columns)
        if (c.id == wanted || unicode_lower(c.name) == lowered) return c;
    refuse(fmt::format("Coluna \"{}\" não encontrada. Colunas: {}.", wanted, column_names(board.columns)));
}

// Refuses a missing id and an unknown id with different messages, so the agent learns whether to
// send an id or to look it up again.
std::string card_arg(const json& args, const Board& board) {
    const std::string id = board_tool_text_arg(args, "card");
    if (id.empty()) refuse("Informe o id do card (veja em quadro_listar).");
    if (std::none_of(board.cards.begin(), board.cards.end(), [&](const Card& c) { return c.id == id; }))
        refuse(kNoCard);
    return id;
}

records::Author author_of(const BoardToolContext& context) { return {context.instance, context.name}; }

// Adds the indent after each line break but not before the first line, which the caller places
// itself: "a\nb" with two spaces becomes "a\n  b".
std::string indented(std::string_view text, std::string_view indent) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
    return out;
}

// Medium leaves the switch and shares the final return, which also gives a value outside the enum
// a word.
std::string_view priority_word(records::Priority priority) {
    switch (priority) {
        case records::Priority::low:
            return "baixa";
        case records::Priority::high:
            return "alta";
        case records::Priority::medium:
            break;
    }
    return "média";
}

// `wanted` arrives in lower case from list_cards, which is why the display name is lowered before
// the comparison. The words for "me" stand for the calling instance, and a card without an
// assignee matches no one.
bool assignee_matches(const Card& card, const std::string& wanted, const BoardToolContext& context) {
    if (card.assignee.empty()) return false;
    if (wanted == "você" || wanted == "voce" || wanted == "eu") return card.assignee == context.instance;
    if (card.assignee == wanted) return true;
    auto name = context.names.find(card.assignee);
    return name != context.names.end() && unicode_lower(name->second) == wanted;
}

// The text begins with a line break, so list_cards can append it straight to its heading. A column
// id the board no longer has shows as "?", and an assignee missing from the names shows as a
// removed instance. `full` gives the whole description and the comments' texts; otherwise a long
// description is cut and the comments are just counted.
std::string card_line(const Board& board, const Card& card, bool full, const BoardToolContext& context) {
    auto column =
        std::find_if(board.columns.begin(), board.columns.end(), [&](const Column& c) { return c.id == card.column; });
    std::string line = fmt::format("\n- [{}] {} · coluna {} · prioridade {}", card.id, card.title,
                                   column == board.columns.end() ? "?" : column->name, priority_word(card.priority));
    if (!card.assignee.empty()) {
        auto name = context.names.find(card.assignee);
        line += " · responsável " + (name == context.names.end() ? std::string("instância removida") : name->second);
    }
    if (!card.description.empty()) {
        std::string description = card.description;
        // A description of exactly 300 bytes stays whole and one of 301 is cut. The cut goes
        // through utf8_floor because a plain byte cut could split a character.
        if (!full && description.size() > kListedDescriptionBytes)
            description = description.substr(0, utf8_floor(description, kListedDescriptionBytes)) + "\u2026";
        line += "\n  " + indented(description, "  ");
    }
    if (full) {
        for (const auto& comment : card.comments)
            line += fmt::format("\n  · {}: {}", comment.author.agent.empty() ? "usuário" : comment.author.name,
                                indented(comment.text, "    "));
    } else if (!card.comments.empty()) {
        line += fmt::format("\n  {} comentário(s)", card.comments.size());
    }
    return line;
}

// The filters add up: a card must pass each one given, and an empty one lets it through. An
// unknown column is refused, while an unknown card or assignee just gives an empty list.
std::string list_cards(BoardStoreState& state, const BoardToolContext& context, const json& args) {
    const Board& board = board_read(state, context.workspace);
    const std::string column = board_tool_text_arg(args, "coluna");
    // The pointer refers to the id inside the board, which holds because listing changes nothing
    // while the lock is held. Null means no column filter.
    const std::string* column_id = column.empty() ? nullptr : &column_arg(board, column).id;
    const std::string assignee = unicode_lower(board_tool_text_arg(args, "responsavel"));
    const std::string card = board_tool_text_arg(args, "card");
    std::string reply = fmt::format("Colunas: {}. Final: {}.", column_names(board.columns), first_final_name(board));
    bool any = false;
    for (const Card& c : board.cards) {
        if (column_id && c.column != *column_id) continue;
        if (!assignee.empty() && !assignee_matches(c, assignee, context)) continue;
        if (!card.empty() && c.id != card) continue;
        reply += card_line(board, c, !card.empty(), context);
        any = true;
    }
    if (!any) reply += "\nNenhum card encontrado.";
    return reply;
}

// The priority is checked before the transaction since it needs no board. The column is looked up
// inside it, against the same copy the card is added to.
std::string create_card(BoardStoreState& state, const BoardToolContext& context, const json& args) {
    const std::string title = board_tool_text_arg(args, "titulo");
    const std::string description = json_text(args, "descricao");
    const std::string priority_text = board_tool_text_arg(args, "prioridade");
    // Stays empty when the agent gave no priority, so board_create_card can tell that from a
    // chosen one.
    std::optional<records::Priority> priority;
    if (!priority_text.empty()) {
        priority = board_priority_arg(priority_text);
        if (!priority) refuse("Prioridade deve ser baixa, média ou alta.");
    }
    const std::string column = board_tool_text_arg(args, "coluna");
    return board_change_locked(state, context.workspace, [&](Board& board) -> BoardResult<std::string> {
        // Counts the cards still on the board that this instance created under the current root
        // id. With a limit of 10, nine such cards let one more through and ten refuse it.
        const auto own = std::count_if(board.cards.begin(), board.cards.end(), [&](const Card& c) {
            return c.author.agent == context.instance && c.task == context.root;
        });
        if (static_cast<std::size_t>(own) >= kCardsPerTask)
            refuse(fmt::format("Você já criou {} cards nesta tarefa, o limite. Peça ao usuário para criar os demais.",
                               kCardsPerTask));
        // Must come before front(), which is undefined on an empty vector.
        if (column.empty() && board.columns.empty()) refuse("O quadro não tem colunas.");
        const Column& target = column.empty() ? board.columns.front() : column_arg(board, column);
        if (target.final) refuse("Só o usuário põe cards na coluna final.");
        // The id is copied because `target` refers into the very board that board_create_card is
        // about to change.
        const std::string id =
            taken(board_create_card(board, std::string(target.id), {title, description, priority, std::nullopt},
                                    author_of(context), context.root));
        return fmt::format("{}{}.", kCreatedPrefix, id);
    });
}

std::string move_card(BoardStoreState& state, const BoardToolContext& context, const json& args) {
    const std::string column = board_tool_text_arg(args, "coluna");
    return board_change_locked(state, context.workspace, [&](Board& board) -> BoardResult<std::string> {
        const std::string card = card_arg(args, board);
        // A copy, not a reference: the reply uses the name after board_move_card has changed the
        // board.
        const Column target = column_arg(board, column);
        taken(board_move_card(board, card, target.id, board_cards_in(board, target.id, card), author_of(context)));
        return fmt::format("Card movido para \"{}\".", target.name);
    });
}

std::string comment_card(BoardStoreState& state, const BoardToolContext& context, const json& args) {
    // Unlike the other text arguments, the comment is not trimmed here, so its line breaks and
    // indentation reach board_add_comment.
    const std::string text = json_text(args, "texto");
    return board_change_locked(state, context.workspace, [&](Board& board) -> BoardResult<std::string> {
        taken(board_add_comment(board, card_arg(args, board), text, author_of(context)));
        return std::string("Comentário adicionado.");
    });
}

std::string board_tool_dispatch(BoardStoreState& state, const BoardToolContext& context, const std::string& tool,
                                const json& args) {
    // Access is checked before the tool name, so an agent without the board gets this refusal
    // whatever it calls.
    if (!context.board || context.workspace.empty()) refuse("O quadro de tarefas não está liberado para você.");
    if (tool == "quadro_listar") return list_cards(state, context, args);
    if (tool == "quadro_criar") return create_card(state, context, args);
    if (tool == "quadro_mover") return move_card(state, context, args);
    if (tool == "quadro_comentar") return comment_card(state, context, args);
    refuse("Ferramenta desconhecida: " + tool);
}

// "Card criado: <id>." gives the id.
std::optional<std::string> created_id(const std::string& reply) {
    // The size test asks for at least one character between prefix and full stop, so "Card criado:
    // ." gives nothing. For "Card criado: c7." the prefix is 13 of 16 bytes, and 16 - 13 - 1
    // leaves the 2 bytes "c7".
    if (!reply.starts_with(kCreatedPrefix) || reply.size() <= kCreatedPrefix.size() + 1 || !reply.ends_with('.'))
        return std::nullopt;
    return reply.substr(kCreatedPrefix.size(), reply.size() - kCreatedPrefix.size() - 1);
}
}  // namespace

std::string board_tool_text_arg(const json& args, const std::string& key) {
    return std::string(unicode_trim(json_text(args, key)));
}

// Takes the English and Portuguese words in either case, with or without the accent in "média".
// Anything else, an empty text included, gives nothing, so create_card tests for empty first to
// keep "not given" apart from "not understood".
std::optional<records::Priority> board_priority_arg(std::string_view text) {
    const std::string word = unicode_lower(unicode_trim(text));
    if (word == "low" || word == "baixa") return records::Priority::low;
    if (word == "medium" || word == "media" || word == "média") return records::Priority::medium;
    if (word == "high" || word == "alta") return records::Priority::high;
    return std::nullopt;
}

BoardResult<std::string> board_agent_tool(BoardStore* store, const BoardToolPort& port, const std::string& instance,
                                          const std::string& tool, const json& raw_args) {
    const std::optional<BoardAgent> agent = port.agent(instance);
    if (!agent) return BoardRefusal{"Instância não encontrada."};
    // The port calls must finish before with_state. They take the coordinator's lock, and the task
    // cards take the store's lock while holding that one, so the reverse order here could
    // deadlock.
    const BoardToolContext context{instance,
                                   agent->name,
                                   agent->workspace,
                                   port.current_root_id(instance).value_or(""),
                                   port.agent_names(agent->workspace),
                                   agent->board};
    // Arguments that are not an object read as missing.
    const json args = raw_args.is_object() ? raw_args : json::object();
    if (!store) return BoardRefusal{kBoardNotReady};
    std::string reply;
    try {
        reply =
            store->with_state([&](BoardStoreState& state) { return board_tool_dispatch(state, context, tool, args); });
    } catch (const StorageError& e) {
        return BoardRefusal{e.what()};
    }
    // Runs after the store's lock is released, because link_task_card takes the coordinator's.
    // When it answers false, as for a task that already has a card, the new card stays on the
    // board unlinked.
    if (tool == "quadro_criar" && agent->record) {
        const std::optional<std::string> card = created_id(reply);
        if (card && port.link_task_card && port.link_task_card(instance, *card)) {
            // The card is already created and linked at this point, so a failure to begin it does
            // not turn the reply into an error.
            try {
                board_change(*store, context.workspace, [&](Board& board) -> BoardResult<std::string> {
                    taken(board_card_begin(board, *card, instance));
                    return std::string();
                });
            } catch (const StorageError&) {
            }
            reply += " Ele ficou ligado a esta tarefa: o Kestrova o move e comenta o resultado quando ela terminar.";
        }
    }
    // Emitted once, after the optional second change, so listeners see the new card in the state
    // linking left it in.
    if (tool != "quadro_listar") board_event_emit(*store, context.workspace);
    return reply;
}

// Column names come from the board passed in, and the card limit from the constant create_card
// enforces, so the prompt and the tool agree. The recording block is added only for agents that
// record tasks.
std::string board_prompt_section(const Board& board, bool recording) {
    std::string block = fmt::format(
        "QUADRO DE TAREFAS (ligado pelo Kestrova)\nO workspace tem um quadro kanban que o usuário acompanha. Use "
        "quadro_listar para ver colunas e cards, quadro_criar para registrar uma tarefa nova, quadro_mover para mudar "
        "um card de coluna e quadro_comentar para anotar progresso, dúvidas ou o resultado. Colunas atuais: {}. Você "
        "não move cards para a coluna final ({}), não apaga cards nem mexe nas colunas: isso fica com o usuário. Crie "
        "no máximo {} cards por tarefa, só quando fizer sentido acompanhar o trabalho.",
        column_names(board.columns), first_final_name(board), kCardsPerTask);
    if (recording)
        block +=
            " REGISTRO DE TAREFAS: quando o usuário pedir trabalho (implementar, corrigir, revisar, testar, "
            "investigar), crie um card para a tarefa com quadro_criar antes de começar, com um título curto e a "
            "descrição do pedido. Se a mensagem for só uma pergunta, um comentário ou conversa, não crie card. O "
            "primeiro card que você cria numa tarefa fica ligado a ela: o Kestrova o põe em andamento e, quando a "
            "tarefa termina, move o card e comenta o resumo e o custo. Não mova esse card você mesmo.";
    return block;
}

}  // namespace kestrova::storage
