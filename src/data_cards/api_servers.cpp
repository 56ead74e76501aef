/*
 * Picks the cards that can be offered to an agent, names a tool server for each and writes the
 * prompt block about them. api_card_is_listed is the gate: api_card_server_names keeps only cards
 * that pass it, and apis_prompt works from that result, so the prompt names the same servers. No
 * state is kept; names and text are worked out again from the given cards on each call.
 */
#include "data_cards/api_servers.hpp"

#include <fmt/format.h>

#include "base/unicode_trim.hpp"
#include "data_cards/api_url.hpp"
#include "project_cards/card_server_names.hpp"

namespace kestrova::data_cards {

namespace {

constexpr std::size_t kMaxCardId = 128;

// The model reads this text, and its rules rely on words that the card lines in apis_prompt carry,
// PRODUÇÃO and somente leitura; change them together.
constexpr const char* kHeading =
    "APIs HTTP (ligadas pelo Kestrova)\n"
    "Chame estas APIs pelas ferramentas do servidor de cada uma: api_listar (as requisições salvas pelo usuário) e "
    "api_requisitar (método, caminho relativo à URL base, query, headers e corpo; ou salva=\"nome\" para partir de "
    "uma requisição salva). A autenticação já é aplicada pelo Kestrova: não procure, peça nem exiba tokens e não use "
    "curl para estas APIs. O usuário acompanha cada chamada no card. Em PRODUÇÃO, confirme com o usuário antes de "
    "qualquer escrita e prefira consultas pequenas. Se uma escrita for recusada por ser somente leitura, avise o "
    "usuário em vez de contornar.";

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool api_card_id_valid(const std::string& id) {
    if (id.empty() || id.size() > kMaxCardId) return false;
    for (char c : id)
        if (!ascii_alnum(c) && c != '-' && c != '_') return false;
    return true;
}

bool api_card_is_listed(const records::ApiLink& card) {
    return api_card_id_valid(card.id) && std::holds_alternative<std::string>(api_base_url_normalize(card.base_url));
}

std::string api_server_slug(const std::string& name) { return project_cards::card_server_handle(name, "api"); }

std::string api_card_display_name(const std::string& name) {
    const std::string trimmed(unicode_trim(name));
    return trimmed.empty() ? "api" : trimmed;
}

std::vector<std::pair<std::string, records::ApiLink>> api_card_server_names(
    const std::vector<records::ApiLink>& cards) {
    std::vector<records::ApiLink> listed;
    std::vector<std::string> labels;
    for (const auto& card : cards)
        if (api_card_is_listed(card)) {
            // Both lists grow together, so names[i] below belongs to listed[i]; a skipped card
            // takes no name.
            listed.push_back(card);
            labels.push_back(card.name);
        }
    const std::vector<std::string> names = project_cards::card_server_names("kestrova-api-", labels, "api");
    std::vector<std::pair<std::string, records::ApiLink>> entries;
    for (std::size_t i = 0; i < listed.size(); ++i) entries.emplace_back(names[i], std::move(listed[i]));
    return entries;
}

std::string apis_prompt(const std::vector<records::ApiLink>& cards) {
    std::string text = kHeading;
    // Only listed cards come through, so their base URL has already normalized without error and
    // the std::get below finds a string. A writable production card shows (leitura e escrita ·
    // PRODUÇÃO); with no listed cards the heading stands alone.
    for (const auto& [server, card] : api_card_server_names(cards)) {
        text += fmt::format("\n- {}: {} ({}{}) · servidor {}", api_card_display_name(card.name),
                            std::get<std::string>(api_base_url_normalize(card.base_url)),
                            card.write ? "leitura e escrita" : "somente leitura", card.production ? " · PRODUÇÃO" : "",
                            server);
        const std::string_view description = unicode_trim(card.description);
        if (!description.empty()) text += fmt::format(" — {}", description);
    }
    return text;
}

}  // namespace kestrova::data_cards
