/*
 * Builds what an assistant adapter is started with and decides which of its tool requests pass.
 * The init message wraps the system prompt and the tool server's entry; approval requests are
 * later matched against that same server name.
 */
#include "assistant/assistant_launch.hpp"

#include <algorithm>

#include "app/bridges/bridge_handover.hpp"

namespace kestrova::assistant {

using nlohmann::json;

std::string assistant_system_prompt() {
    // The first paragraph spells out the tool server's name, so a change of kWorkspaceServer needs
    // a change here too.
    static constexpr const char* kParagraphs[] = {
        "Você é o assistente de workspace do Kestrova. O usuário descreve, em português, a equipe de agentes que "
        "quer no canvas e você monta tudo com as ferramentas do servidor kestrova-workspace.",
        "Comece com ver_workspace para saber o que já existe e reaproveite instâncias e cards quando fizer sentido. "
        "Use os ids devolvidos pelas ferramentas para ligar instâncias e cards.",
        "Instâncias: ferramenta claude (Claude Code), codex (Codex CLI), opencode (OpenCode), cursor (Cursor CLI) ou "
        "shell (terminal). Papéis: Desenvolvedor, Revisor, Testador ou Livre.",
        "Ligações entre instâncias: modo review (origem = quem implementa, destino = quem revisa), audit (origem = "
        "quem audita, destino = quem corrige), forward (a resposta da origem segue para o destino) ou manual (só "
        "contexto). Ligações automáticas são criadas ativas, salvo pedido contrário.",
        "Cards: banco PostgreSQL, arquivos/pastas, navegador e nota. Bancos e arquivos são ligados só a instâncias "
        "claude, codex, opencode ou cursor. Banco em modo somente leitura, a menos que o usuário peça escrita.",
        "Você não ativa permissões totais (bypass): se o usuário pedir, crie a instância sem elas e diga que ele "
        "ativa nas configurações da instância.",
        "Quando faltar informação essencial (por exemplo, a senha ou o host de um banco), pergunte antes de criar. "
        "Não invente credenciais.",
        "Ao terminar, resuma em poucas linhas o que foi criado e ligado.",
    };
    std::string prompt;
    for (const char* paragraph : kParagraphs) {
        // The newline goes before each paragraph but the first, so eight paragraphs get seven
        // newlines and none trails.
        if (!prompt.empty()) prompt += '\n';
        prompt += paragraph;
    }
    return prompt;
}

json workspace_server_entry(const std::filesystem::path& scripts_dir, const WorkspaceServerAddress& bridge,
                            const std::string& workspace) {
    std::string script = (scripts_dir / "scripts" / "workspace-mcp.mjs").string();
    std::ranges::replace(script, '\\', '/');
    // In these braces a list of pairs that start with a string becomes an object, as `env` does,
    // while the five plain strings of `args` become an array. The token travels in the environment
    // and so stays off the command line, which process listings show.
    return {
        {"name", kWorkspaceServer},
        {"command", "node"},
        {"args", {script, "--control", "127.0.0.1:" + std::to_string(bridge.port), "--workspace", workspace}},
        {"env", {{app::kBridgeTokenVariable, bridge.token}}},
    };
}

json assistant_init_message(const std::string& cwd, const std::string& cli, const std::string& model,
                            json server_entry) {
    // json::array is written out where braces alone would not reliably give a list: `tools` has to
    // be [] and `browsers` a list holding the one server entry.
    return {
        {"type", "init"},
        {"cwd", cwd},
        {"cli", cli},
        {"instructions", assistant_system_prompt()},
        {"tools", json::array()},
        {"model", model},
        {"consultant", true},
        {"memory", nullptr},
        {"browsers", json::array({std::move(server_entry)})},
        {"name", "Assistente do workspace"},
    };
}

bool assistant_tool_allowed(const json& payload) {
    // The closing "__" is part of the match: mcp__kestrova-workspace__ver_workspace passes, while
    // a tool of a server named kestrova-workspace2 does not.
    static const std::string prefix = std::string("mcp__") + kWorkspaceServer + "__";
    if (!payload.is_object()) return false;
    const auto name = payload.find("toolName");
    // The order of the tests matters: a missing name must not be dereferenced, and get_ref throws
    // on a value that is not a string.
    return name != payload.end() && name->is_string() && name->get_ref<const std::string&>().starts_with(prefix);
}

}  // namespace kestrova::assistant
