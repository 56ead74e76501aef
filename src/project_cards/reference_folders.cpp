/*
 * Turns folder cards into what an agent is given: the folders to read and a Portuguese prompt
 * block describing them. Both ask folder_pdf_text_dir for the cached PDF text, which goes through
 * pdf_text_cache_dir just as the indexing run does, so the same card path leads to the same cache
 * folder. Nothing is extracted or created here.
 */
#include "project_cards/reference_folders.hpp"

#include <algorithm>
#include <filesystem>

#include "platform/data_folders.hpp"
#include "project_cards/pdf_text_cache.hpp"

namespace kestrova::project_cards {

namespace {

// A path that is missing or cannot be examined is no file, so its card is treated as a folder.
bool is_file(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    // For "  a b " the first kept index is 2 and the last 4, so the length is 4 - 2 + 1 = 3.
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

}  // namespace

std::optional<std::string> folder_pdf_text_dir(const records::FolderLink& card) {
    try {
        const auto dir = pdf_text_cache_dir(card.path);
        platform::private_dir_check(dir);
        std::error_code ec;
        if (std::filesystem::is_directory(dir, ec)) return dir.string();
    } catch (const platform::DataFolderError&) {
        // No data folder, so no cache either; or texts someone else could have left, named to no agent.
    }
    return std::nullopt;
}

std::vector<std::string> linked_folders_resolve(const std::vector<records::FolderLink>& cards) {
    std::vector<std::string> out;
    // Repeats are found by exact text: a card for the file "/docs/a.pdf" and one for "/docs" give
    // "/docs" once, at the earlier card's place.
    auto append = [&out](const std::string& folder) {
        if (!folder.empty() && std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(folder);
    };
    for (const auto& card : cards) {
        append(is_file(card.path) ? std::filesystem::path(card.path).parent_path().string() : card.path);
        if (auto pdf_text = folder_pdf_text_dir(card)) append(*pdf_text);
    }
    return out;
}

// With no cards the heading and the closing advice still come back.
std::string reference_files_prompt(const std::vector<records::FolderLink>& cards) {
    std::string block = "ARQUIVOS DE REFERÊNCIA (ligados pelo Kestrova)\n";
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const auto& card = cards[i];
        if (i > 0) block += "\n";
        block += std::string("- ") + (is_file(card.path) ? "Arquivo" : "Pasta") + ": " + card.path;
        if (const std::string description = trimmed(card.description); !description.empty())
            block += " — " + description;
        if (auto pdf_text = folder_pdf_text_dir(card))
            block += "\n  Texto dos PDFs: " + *pdf_text +
                     " (um .txt por PDF, com o caminho relativo do PDF e marcadores \"=== Página N ===\"). Busque nele "
                     "em vez de abrir os PDFs e, se precisar do original, abra só as páginas encontradas.";
    }
    block +=
        "\nConsulte-os só quando a tarefa tiver relação com a descrição; não leia o conteúdo de antemão. Comece "
        "buscando pelo termo (Grep/Glob) e abra apenas os trechos relevantes. Crie ou altere arquivos ali só se a "
        "tarefa pedir.";
    return block;
}

}  // namespace kestrova::project_cards
