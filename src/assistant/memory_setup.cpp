/*
 * Collects the state of the local ai-memory into one record and starts its server. The record
 * joins the executable search, the systemd unit's state and the stored variables; of a stored key
 * it carries just a short hint. Building it runs child processes, ai-memory for its version and
 * systemctl, so it can block for several seconds. Starting picks one keeper for the server, the
 * user manager or the given supervisor, since two servers cannot hold the same address. The
 * provider table serves both the choices offered and the lookup of a provider's key variable.
 */
#include "assistant/memory_setup.hpp"

#include <cctype>
#include <sstream>

#include "assistant/memory_env.hpp"
#include "assistant/memory_server.hpp"
#include "assistant/memory_service.hpp"
#include "assistant/memory_supervisor.hpp"
#include "base/user_error.hpp"
#include "base/utf8.hpp"
#include "platform/process_capture.hpp"

namespace kestrova::assistant {

namespace {

constexpr std::chrono::seconds kVersionLimit{10};

// The first word of `--version` that begins with a digit.
std::optional<std::string> exe_version(const std::filesystem::path& exe) {
    // Output such as "ai-memory 1.4.2" gives "1.4.2". The exit status is not looked at, and a
    // launch error gives no version, which leaves the rest of the setup state intact.
    platform::ProcessSpec launch;
    launch.argv = {exe.string(), "--version"};
    launch.stdout_mode = platform::Stdio::pipe;
    try {
        std::istringstream words(utf8_lossy(platform::run_captured(launch, kVersionLimit).out));
        for (std::string word; words >> word;)
            if (std::isdigit(static_cast<unsigned char>(word.front()))) return word;
    } catch (const std::system_error&) {
    }
    return std::nullopt;
}

// "…" and the last 4 characters of a stored key.
std::string key_hint(const std::string& key) {
    // Walks back from the end and counts only bytes that begin a UTF-8 character (continuation
    // bytes have the form 10xxxxxx), so the cut never splits one. A key ending in "wxyz1234" gives
    // "…1234".
    std::size_t at = key.size();
    for (int kept = 0; at > 0 && kept < 4;) {
        --at;
        if ((static_cast<unsigned char>(key[at]) & 0xC0) != 0x80) ++kept;
    }
    return "…" + key.substr(at);
}

}  // namespace

// The id is compared with the stored provider value, so changing one orphans settings already
// saved with it. A row without a key variable gets no key hint.
std::vector<records::MemoryProviderChoice> memory_providers() {
    return {
        {"", "Sem IA", "Páginas de sessão simples, sem consolidação por IA", std::nullopt},
        {"anthropic", "Anthropic", "API da Anthropic, com chave", "ANTHROPIC_API_KEY"},
        {"anthropic-oauth", "Anthropic (assinatura)",
         "Token de claude setup-token. A Anthropic costuma recusar esses tokens fora do Claude Code (erro 429): "
         "prefira a API",
         "ANTHROPIC_OAUTH_TOKEN"},
        {"openai", "OpenAI", "API da OpenAI, com chave", "OPENAI_API_KEY"},
        {"openai-compat", "Compatível com OpenAI", "DeepSeek, OpenRouter e outros, com URL base e chave",
         "LLM_API_KEY"},
        {"openai-oauth", "ChatGPT (assinatura)", "Login com ai-memory auth login openai-oauth", std::nullopt},
        {"codex", "Codex CLI", "Reaproveita o login do Codex CLI", std::nullopt},
        {"copilot", "GitHub Copilot", "Login com ai-memory auth login copilot", std::nullopt},
        {"gemini", "Gemini", "API do Google, com chave", "GEMINI_API_KEY"},
        {"opencode", "OpenCode", "API do OpenCode, com chave", "OPENCODE_API_KEY"},
    };
}

std::optional<std::string> llm_key_variable(std::string_view provider) {
    if (provider.empty()) return std::nullopt;
    for (const auto& choice : memory_providers())
        if (choice.id == provider) return choice.key_variable;
    return std::nullopt;
}

records::MemorySetup memory_setup_state() {
    records::MemorySetup state;
    const auto found = memory_find_exe();
    if (found.exe) {
        // The lossy text is for display: bytes that are not UTF-8 are replaced, so it may no
        // longer name the file. Running the program uses the original path.
        state.exe = utf8_lossy(found.exe->string());
        state.version = exe_version(*found.exe);
    }
    state.installed = found.exe.has_value();
    state.data_dir = utf8_lossy(found.data_dir.string());
    state.providers = memory_providers();
    state.task = memory_unit_enabled();
    const auto llm = memory_env_read(kLlmVariables);
    // Values are taken by position, so the order of kLlmVariables must stay in step with the
    // fields of the record.
    state.llm = {llm[0], llm[1], llm[2], llm[3]};
    state.key_variable = llm_key_variable(state.llm.provider);
    if (state.key_variable) {
        // One name is asked for, hence index 0. An empty value means that no key is stored, and
        // the hint stays unset.
        const auto key = memory_env_read({*state.key_variable})[0];
        if (!key.empty()) state.key_hint = key_hint(key);
    }
    state.supported = true;
    state.llm_supported = true;
    return state;
}

void memory_server_start(MemorySupervisor& supervisor) {
    // In this branch the configured address plays no part: the unit serves on kMemoryServiceBind.
    // A failing systemctl throws MemoryServiceError, which is a UserError, as callers expect.
    if (memory_unit_enabled()) {
        // The user manager keeps the server from now on; one of ours would hold its address.
        supervisor.stop();
        memory_unit_control("start");
        return;
    }
    const auto found = memory_find_exe();
    if (!found.exe) throw UserError("O ai-memory não está instalado.");
    std::string address = memory_server_url();
    while (address.starts_with("http://")) address.erase(0, 7);
    try {
        // The data folder comes from the same search as the executable, so a --data-dir named in a
        // hook is kept for the server started here.
        supervisor.start({found.exe->string(), "--data-dir", found.data_dir.string(), "serve", "--transport", "http",
                          "--bind", address, "--enable-web"});
    } catch (const std::system_error& e) {
        throw UserError(std::string("Não foi possível iniciar o servidor: ") + e.what());
    }
}

}  // namespace kestrova::assistant
