/*
 * Builds the texts that tell an agent about its linked log cards. log_card_server_names leaves out
 * cards that cannot be followed and pairs the rest with server names; logs_prompt takes its list
 * from there, so it names servers by the same rule. log_new_errors_notice is separate and
 * stateful: it keeps a position per instance and card in logs.errors and reports only matching
 * lines from that position on.
 */
#include "project_cards/log_prompt.hpp"

#include <utility>

#include "base/unicode_trim.hpp"
#include "project_cards/card_server_names.hpp"
#include "project_cards/log_cards.hpp"
#include "project_cards/log_patterns.hpp"

namespace kestrova::project_cards {

namespace {

// The notice text in log_new_errors_notice spells this 30 out, so both must change together.
constexpr std::size_t kNoticeLines = 30;
// Used when a card sets no pattern of its own. Terms match as substrings in any case, so "FAILED"
// and "0 failed" both count.
constexpr const char* kDefaultErrors = "error|exception|fatal|panic|traceback|failed";

constexpr const char* kLogsHeader =
    "LOGS (ligados pelo Kestrova)\n"
    "O Kestrova acompanha estes logs ao vivo; o usuário vê cada um num card. Use as ferramentas do servidor de cada "
    "log: log_ler (as últimas linhas, ou só as novas com apenas_novas), log_buscar (procura um texto e mostra o "
    "contexto) e log_aguardar (espera aparecer uma linha, por exemplo \"ready\" depois de reiniciar). Leia o log ao "
    "investigar um erro e depois de mudar o código, para conferir o efeito. Não rode de novo o comando de um log nem "
    "leia o arquivo inteiro: o Kestrova já o acompanha, e buscas gastam menos contexto.";

}  // namespace

std::vector<std::pair<std::string, records::LogLink>> log_card_server_names(
    const std::vector<records::LogLink>& cards) {
    // Filled in step with labels, so followable[i], labels[i] and later names[i] belong to the
    // same card.
    std::vector<records::LogLink> followable;
    std::vector<std::string> labels;
    for (const auto& card : cards)
        if (log_link_is_valid(card) && log_card_id_is_valid(card.id)) {
            followable.push_back(card);
            labels.push_back(card.name);
        }
    const std::vector<std::string> names = card_server_names("kestrova-log-", labels, "log");
    std::vector<std::pair<std::string, records::LogLink>> named;
    for (std::size_t i = 0; i < followable.size(); ++i) named.emplace_back(names[i], std::move(followable[i]));
    return named;
}

// With no followable card the header alone is returned.
std::string logs_prompt(const std::vector<records::LogLink>& cards) {
    std::string block = kLogsHeader;
    for (const auto& [server, card] : log_card_server_names(cards)) {
        const std::string source = log_link_is_command(card)
                                       ? "comando `" + std::string(unicode_trim(card.command)) + "`"
                                       : "arquivo " + std::string(unicode_trim(card.path));
        block += "\n- " + log_link_name(card) + ": " + source + " (servidor " + server + ")";
        const std::string_view about = unicode_trim(card.description);
        if (!about.empty()) block += " — " + std::string(about);
    }
    return block;
}

std::optional<std::string> log_new_errors_notice(LogCards& logs, const std::string& instance,
                                                 const std::vector<records::LogLink>& cards) {
    std::vector<std::string> entries;
    for (const auto& card : cards) {
        if (!card.notify || !log_link_is_valid(card)) continue;
        const LogCard state = logs.lookup(card.id);
        // A card without state is skipped before the exchange, so its stored position stays as it
        // was.
        if (!state) continue;
        // next_seq and the lines in one hold, so a line is never counted twice.
        const LogLinesSince now = log_lines_since(*state);
        const std::optional<std::uint64_t> before = logs.errors.exchange({instance, card.id}, now.next_seq);
        if (!before) continue;
        const std::string_view pattern = unicode_trim(card.errors);
        const auto terms = log_pattern_terms(pattern.empty() ? std::string_view(kDefaultErrors) : pattern);
        std::vector<records::LogLine> matching;
        for (const auto& line : now.lines)
            if (line.seq >= *before && log_line_matches(line.text, terms)) matching.push_back(line);
        if (matching.empty()) continue;
        // Counted before trimming: 45 matches are announced as 45, while only the newest 30 are
        // shown.
        const std::size_t count = matching.size();
        if (count > kNoticeLines)
            matching.erase(matching.begin(), matching.end() - static_cast<std::ptrdiff_t>(kNoticeLines));
        entries.push_back("Log \"" + log_link_name(card) + "\" · " + std::to_string(count) + " " +
                          (count == 1 ? "linha de erro" : "linhas de erro") +
                          (count > kNoticeLines ? " (as 30 mais recentes)" : "") + ":\n" + log_lines_join(matching));
    }
    if (entries.empty()) return std::nullopt;
    std::string notice =
        "[Kestrova] Erros novos nos logs ligados desde a sua tarefa anterior (use log_buscar para ver o contexto):\n";
    for (std::size_t i = 0; i < entries.size(); ++i) notice += (i ? "\n\n" : "") + entries[i];
    return notice;
}

}  // namespace kestrova::project_cards
