/*
 * Names a server for each usable code card and writes the prompt block that tells an agent about
 * them. The block takes its names from code_card_server_names, so a caller using that function
 * with the same cards gets matching names. Usability is read from the disk on each call, so a
 * folder that appears or vanishes in between can change the list and its numbering.
 */
#include "project_cards/code_prompt.hpp"

#include <filesystem>

#include "base/unicode_trim.hpp"
#include "project_cards/card_server_names.hpp"

namespace kestrova::project_cards {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCodeHeader =
    "CÓDIGO (ligado pelo Kestrova)\n"
    "O usuário vê o projeto num painel de código só leitura. Quando quiser mostrar um trecho a ele, chame "
    "codigo_abrir com o arquivo (relativo à pasta do card) e a linha: o painel abre ali. A ferramenta não devolve o "
    "conteúdo; para ler o arquivo, use as suas ferramentas de sempre.";

// The error code overload makes an unreadable path count as unusable instead of throwing.
bool usable(const records::CodeLink& card) {
    if (card.id.empty()) return false;
    const std::string_view path = unicode_trim(card.path);
    std::error_code ec;
    return !path.empty() && fs::is_directory(fs::path(path), ec);
}

}  // namespace

std::string code_card_display_name(const records::CodeLink& card) {
    if (const std::string_view name = unicode_trim(card.name); !name.empty()) return std::string(name);
    // "/src/App/" names App, as "/src/App" does.
    fs::path path(unicode_trim(card.path));
    if (!path.has_filename()) path = path.parent_path();
    const std::string last = path.filename().string();
    // The root "/" has no last component even after the step to its parent, so it gets the general
    // name.
    if (last.empty() || last == "." || last == "..") return "Código";
    return last;
}

std::vector<std::pair<std::string, records::CodeLink>> code_card_server_names(
    const std::vector<records::CodeLink>& cards) {
    // Both lists grow together, so names[i] belongs to served[i]. Unusable cards are dropped
    // before naming and use up no number: if the first of two "App" cards has no folder, the
    // second gets the plain handle "app".
    std::vector<records::CodeLink> served;
    std::vector<std::string> labels;
    for (const auto& card : cards)
        if (usable(card)) {
            served.push_back(card);
            labels.push_back(code_card_display_name(card));
        }
    const std::vector<std::string> names = card_server_names("kestrova-codigo-", labels, "card");
    std::vector<std::pair<std::string, records::CodeLink>> named;
    for (std::size_t i = 0; i < served.size(); ++i) named.emplace_back(names[i], std::move(served[i]));
    return named;
}

// Without a usable card the block is the header alone. A blank description adds no dash.
std::string code_prompt(const std::vector<records::CodeLink>& cards) {
    std::string block = kCodeHeader;
    for (const auto& [server, card] : code_card_server_names(cards)) {
        block += "\n- " + code_card_display_name(card) + ": " + std::string(unicode_trim(card.path)) + " (servidor " +
                 server + ")";
        if (const std::string_view about = unicode_trim(card.description); !about.empty())
            block += " — " + std::string(about);
    }
    return block;
}

}  // namespace kestrova::project_cards
