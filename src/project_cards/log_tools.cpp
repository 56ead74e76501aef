/*
 * Answers an agent's log tool calls with Portuguese text built from a card's buffered lines.
 * log_card_tool looks up the instance and its link, starts a stopped file card, then packs
 * references into a Call and hands it to the tool named. Reading moves a position kept per
 * instance and card, from which later reads for new lines start; searching and waiting leave it
 * alone. Counts that are absent or of the wrong type fall back to a default, while an empty
 * pattern is refused.
 */
#include "project_cards/log_tools.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "project_cards/log_cards.hpp"
#include "project_cards/log_followers.hpp"
#include "project_cards/log_patterns.hpp"

namespace kestrova::project_cards {

namespace {

// The longest log_aguardar wait: its call stays under the 60 s MCP clients
// commonly wait for a tool.
constexpr std::uint64_t kLogWaitSecondsMax = 55;

using nlohmann::json;
using namespace std::chrono_literals;

const json* member(const json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

std::string text_arg(const json& args, const char* key) {
    const json* value = member(args, key);
    return value && value->is_string() ? std::string(unicode_trim(value->get_ref<const std::string&>())) : "";
}

// Only a JSON true counts; the string "true" or the number 1 reads as false.
bool flag_arg(const json& args, const char* key) {
    const json* value = member(args, key);
    return value && value->is_boolean() && value->get<bool>();
}

// A JSON integer without fraction or exponent, or nothing (negative, any other value).
std::optional<std::uint64_t> whole_number(const json* value) {
    if (!value || !value->is_number_integer()) return std::nullopt;
    // Unsigned values are taken first because those above the int64_t range would not survive the
    // signed read below.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    const auto signed_value = value->get<std::int64_t>();
    return signed_value < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(signed_value));
}

// Only a non-negative JSON integer counts; capped at 10.
std::size_t context_arg(const json& args) {
    const auto value = whole_number(member(args, "contexto"));
    return value ? static_cast<std::size_t>(std::min<std::uint64_t>(*value, 10)) : 2;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

std::string joined_terms(const std::vector<std::string>& terms) {
    std::string out;
    for (const auto& term : terms) out += (out.empty() ? "" : " ou ") + term;
    return out;
}

// Holds references only, to the arguments and locals of log_card_tool, so a Call must not outlive
// that call.
struct Call {
    LogPositions& reads;
    const std::string& instance;
    const records::LogLink& link;
    LogCardState& card;
    const json& args;

    std::string name() const { return log_link_name(link); }
    std::string state() const { return card.running ? "rodando" : "parado"; }
};

app::CardToolReply log_ler(const Call& call) {
    const bool only_new = flag_arg(call.args, "apenas_novas");
    const std::uint64_t wanted = log_tool_count(call.args, "linhas", 150, 1000);
    const LogPositions::Key key{call.instance, call.link.id};
    // With no stored position yet, a read with apenas_novas starts where a plain read does.
    const std::optional<std::uint64_t> from = only_new ? call.reads.get(key) : std::nullopt;
    LogLinesSince since = log_lines_since(call.card, from);
    // Plain reads move the position too, and it moves past lines trimmed below: with 400 new lines
    // and linhas 150, the 250 older ones are not returned by the next read with apenas_novas.
    call.reads.exchange(key, since.next_seq);
    auto& lines = since.lines;
    if (lines.size() > wanted) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(wanted));
    if (lines.empty())
        return "Log " + quoted(call.name()) + " (" + call.state() +
               "): " + (only_new ? "nenhuma linha nova desde a sua última leitura." : "nenhuma linha ainda.");
    return "Log " + quoted(call.name()) + " (" + call.state() + ") · " + std::to_string(lines.size()) + " " +
           (lines.size() == 1 ? "linha" : "linhas") + (only_new ? " novas" : "") + ":\n" + log_lines_join(lines);
}

app::CardToolReply log_buscar(const Call& call) {
    // Only blanks and "|" leave nothing to look for, as an empty pattern.
    const auto terms = log_pattern_terms(text_arg(call.args, "padrao"));
    if (terms.empty()) return app::ConsultError{"Informe o padrão a buscar."};
    const std::size_t context = context_arg(call.args);
    const std::uint64_t limit = log_tool_count(call.args, "limite", 40, 200);
    const auto lines = log_lines_since(call.card).lines;
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (log_line_matches(lines[i].text, terms)) matches.push_back(i);
    if (matches.empty()) return "Nenhuma linha do log " + quoted(call.name()) + " contém " + joined_terms(terms) + ".";
    const std::size_t total = matches.size();
    if (matches.size() > limit) matches.erase(matches.begin(), matches.end() - static_cast<std::ptrdiff_t>(limit));

    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    for (const std::size_t i : matches) {
        const std::size_t from = i >= context ? i - context : 0;
        const std::size_t to = std::min(i + context, lines.size() - 1);
        if (!blocks.empty() && from <= blocks.back().second + 1)
            blocks.back().second = std::max(blocks.back().second, to);
        else
            blocks.emplace_back(from, to);
    }
    std::string body;
    for (const auto& [from, to] : blocks) {
        if (!body.empty()) body += "\n--\n";
        body += log_lines_join(lines.data() + from, lines.data() + to + 1);
    }
    std::string answer =
        std::to_string(total) + " " + (total == 1 ? "ocorrência" : "ocorrências") + " no log " + quoted(call.name()) +
        (matches.size() < total ? " (mostrando as " + std::to_string(matches.size()) + " mais recentes)" : "") + ":\n" +
        body;
    // log_lines_join bounds each block by itself, so several blocks can still exceed the limit
    // together; this cut drops the end and keeps the count line at the start.
    if (answer.size() > kLogAnswerBytes) {
        answer.resize(utf8_floor(answer, kLogAnswerBytes));
        answer += "\n[… resultado cortado; refine o padrão …]";
    }
    return answer;
}

app::CardToolReply log_aguardar(const Call& call) {
    const auto terms = log_pattern_terms(text_arg(call.args, "padrao"));
    if (terms.empty()) return app::ConsultError{"Informe o padrão a aguardar."};
    const std::uint64_t seconds = log_tool_count(call.args, "segundos", 30, kLogWaitSecondsMax);
    // Only lines arriving from here on count. Each pass reads again from this same position, so a
    // hit can show lines from earlier passes as context.
    const std::uint64_t start = log_card_next_seq(call.card);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto lines = log_lines_since(call.card, start).lines;
        const auto hit = std::find_if(lines.begin(), lines.end(),
                                      [&](const records::LogLine& line) { return log_line_matches(line.text, terms); });
        if (hit != lines.end()) {
            const auto k = static_cast<std::size_t>(hit - lines.begin());
            const std::size_t from = k >= 5 ? k - 5 : 0;
            const std::size_t to = std::min(k + 10, lines.size());
            return "Apareceu no log " + quoted(call.name()) + ":\n" +
                   log_lines_join(lines.data() + from, lines.data() + to);
        }
        // Tested after the search, so a match already buffered at the deadline is still reported.
        // The pause between passes can make the answer about 250 ms later than the deadline.
        if (std::chrono::steady_clock::now() >= deadline) {
            const std::size_t tail = std::min<std::size_t>(lines.size(), 20);
            return "Nenhuma linha com " + joined_terms(terms) + " apareceu no log " + quoted(call.name()) + " em " +
                   std::to_string(seconds) + " s." +
                   (lines.empty() ? std::string(" Nenhuma linha nova nesse tempo.")
                                  : " Linhas novas nesse tempo:\n" + log_lines_join(lines.data() + lines.size() - tail,
                                                                                    lines.data() + lines.size()));
        }
        // A stopped card ends the wait early; a command card that was already stopped, with no
        // match, is answered on the first pass.
        if (!call.card.running)
            return "O log " + quoted(call.name()) + " parou antes de aparecer " + joined_terms(terms) + ".";
        std::this_thread::sleep_for(250ms);
    }
}

}  // namespace

std::uint64_t log_tool_count(const json& args, const char* key, std::uint64_t fallback, std::uint64_t max) {
    const json* value = member(args, key);
    std::uint64_t count = fallback;
    if (value && value->is_number_integer()) {
        count = whole_number(value).value_or(0);  // negatives become 0
    } else if (value && value->is_number_float()) {
        const double number = value->get<double>();
        // Written as !(number > 0) so that NaN also becomes 0, and compared with max before the
        // cast, because converting an out-of-range double to an integer is undefined. 2.9 gives 2,
        // 1e30 gives max.
        count = !(number > 0) ? 0 : number >= static_cast<double>(max) ? max : static_cast<std::uint64_t>(number);
    }
    // Raises 0 to 1, so 0.4 or -3 asks for one item; the fallback is bounded too. std::clamp needs
    // max to be at least 1.
    return std::clamp<std::uint64_t>(count, 1, max);
}

app::CardToolReply log_card_tool(LogCards& cards, const app::AgentConfigLookup& configs, const std::string& instance,
                                 const std::string& card_id, const std::string& tool, const json& args) {
    const auto config = configs(instance);
    if (!config) return app::ConsultError{"Instância não encontrada."};
    // The link is looked up on each call, so a card the configuration no longer lists is refused
    // before its lines are touched.
    const auto link = std::find_if(config->logs.begin(), config->logs.end(),
                                   [&](const records::LogLink& l) { return l.id == card_id; });
    if (link == config->logs.end()) return app::ConsultError{"Este card de log não está mais ligado a você."};
    const LogCard card = cards.entry(card_id);
    if (!card->running) {
        if (log_link_is_command(*link)) {
            // A stopped command is not started from here: its buffered lines are still served, and
            // only an empty buffer is an error, which asks the user to start it.
            if (log_lines_since(*card).lines.empty())
                return app::ConsultError{"O log " + quoted(log_link_name(*link)) +
                                         " está parado. Peça ao usuário para iniciá-lo no card (comando: " +
                                         std::string(unicode_trim(link->command)) + ")."};
        } else {
            if (auto failure = log_card_start(cards, *link)) return app::ConsultError{*failure};
            std::this_thread::sleep_for(500ms);  // the follower reads the file first
        }
    }
    const Call call{cards.reads, instance, *link, *card, args};
    if (tool == "log_ler") return log_ler(call);
    if (tool == "log_buscar") return log_buscar(call);
    if (tool == "log_aguardar") return log_aguardar(call);
    return app::ConsultError{"Ferramenta desconhecida: " + tool};
}

}  // namespace kestrova::project_cards
