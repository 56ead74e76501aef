/*
 * Turns the file names a message carries into canonical paths inside the instance's attachments
 * folder, then writes the prompt block that lists them for the agent. One bad name refuses the
 * whole list, so a caller gets either all the paths or one sentence to show.
 */
#include "orchestrator/tasks/attachment_resolve.hpp"

#include "project_cards/attachment_store.hpp"
#include "terminals/launch_services.hpp"

namespace kestrova::orchestrator {

namespace fs = std::filesystem;

std::variant<std::vector<fs::path>, std::string> attachment_resolve(const LaunchServices& services,
                                                                    const std::string& instance_id,
                                                                    const std::vector<std::string>& files) {
    if (files.size() > kMaxAttachedFiles) return std::string("Você pode anexar até 10 arquivos por mensagem.");
    std::vector<fs::path> resolved;
    if (files.empty()) return resolved;
    const std::string missing = "Anexo não encontrado. Anexe o arquivo de novo.";
    // Without a session folder, or when it cannot be canonicalised, a non-empty list is refused.
    const auto dir = services.attachment_session_dir(instance_id);
    std::error_code ec;
    const fs::path base = dir ? fs::canonical(*dir, ec) : fs::path();
    if (!dir || ec) return missing;
    for (const auto& file : files) {
        const fs::path path = fs::canonical(file, ec);
        // Canonicalising first resolves links and "..", so the folder test below judges the real
        // location of the file.
        if (ec || !fs::is_regular_file(path, ec)) return missing;
        // Inside the folder: its parent chain reaches the folder itself.
        const auto [end, rest] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
        // The comparison goes by path components: with base /a/b, /a/b/c passes, while /a/bc stops
        // at "b" and is refused.
        if (end != base.end() || rest == path.end()) return missing;
        resolved.push_back(path);
    }
    return resolved;
}

std::string attached_files_prompt(const std::vector<fs::path>& paths) {
    std::string block =
        "ARQUIVOS ANEXADOS\nO usuário anexou estes arquivos à mensagem. Leia-os com suas ferramentas antes de "
        "responder:";
    for (const auto& path : paths) {
        block += "\n- " + path.filename().string() + ": " + path.string();
        const fs::path text = project_cards::pdf_text_beside(path);
        std::error_code ec;
        if (fs::is_regular_file(text, ec)) block += "\n  Texto extraído: " + text.string();
    }
    return block;
}

}  // namespace kestrova::orchestrator
