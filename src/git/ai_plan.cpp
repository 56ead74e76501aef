/*
 * Asks an AI tool or provider to group a repository's pending changes into commits. The working
 * tree is first frozen in a snapshot, and the file list and the diff are both read from it, so
 * they agree even if files are edited meanwhile. These go into one prompt with the branch and
 * recent messages, and the answer is validated against the same file list. The snapshot's
 * fingerprint is returned with the plan, for ai_commit_create to compare before it commits.
 */
#include "git/ai_plan.hpp"

#include "accounts/ai_provider_calls.hpp"
#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "git/ai_plan_cancel.hpp"
#include "git/ai_plan_validation.hpp"
#include "git/ai_snapshot.hpp"
#include "git/repo_status.hpp"

namespace kestrova::git {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecentMessages = 15;
constexpr std::size_t kMessageCharacters = 600;
constexpr std::size_t kDiffBudget = 80'000;

// Ends inside an open parenthesis: the branch name is appended next and kPromptRules begins by
// closing it, so the two texts must change together.
constexpr std::string_view kPromptOpening =
    "Você vai planejar os commits das alterações pendentes de um repositório Git (branch: ";

// The JSON shape asked for here has the same keys as the schema given to Codex in ai_cli_run.cpp;
// a change to one needs the other.
constexpr std::string_view kPromptRules =
    R"PROMPT(). Você não tem ferramentas: não execute comandos nem leia arquivos; decida só pelo que está abaixo. Responda somente com JSON.

REGRAS
- Agrupe as alterações em commits coesos, cada um com um único propósito. Separe o que é independente; mantenha juntos os arquivos que dependem um do outro (nenhum commit deve deixar o projeto quebrado sem o seguinte). Não fragmente demais: se tudo faz parte da mesma mudança, um commit só é a resposta certa.
- Todo arquivo da lista aparece em exatamente um commit, com o caminho exatamente como listado.
- Ordene os commits na ordem em que devem ser aplicados.
- "message": imite os commits recentes deste repositório no idioma, no tempo verbal, no tamanho e no formato (prefixos como "feat:" só se eles usarem). Assunto de até 72 caracteres; corpo só quando acrescentar algo.
- Nunca inclua "Co-Authored-By", "Generated with" nem qualquer outra atribuição na mensagem.
- "summary": em português do Brasil, 1 a 3 frases objetivas e factuais sobre o que o commit muda, sem elogios nem suposições.
- Para arquivos com diff omitido ou gerados, decida pelo caminho e pelas contagens de linhas.

FORMATO
{"commits":[{"message":"...","summary":"...","files":["caminho/do/arquivo"]}]}

COMMITS RECENTES (do mais novo para o mais antigo)
)PROMPT";

// Also stands in when git log fails, since that gives an empty message list too.
constexpr std::string_view kNoCommitsYet =
    "(o repositório ainda não tem commits; escreva em português do Brasil, assunto curto no imperativo)";

std::string ask(const PlanTool& tool, const std::string& root, const std::string& prompt,
                const AiPlanServices& services, platform::RunCancel& cancel) {
    if (const auto* api = std::get_if<ApiPlanTool>(&tool))
        return accounts::ai_provider_chat(api->provider, api->key, prompt, true);
    const auto& cli = std::get<CliPlanTool>(tool);
    // Checked here because ai_cli_answer runs Claude for any name other than "codex".
    if (cli.tool != "codex" && cli.tool != "claude")
        throw GitError("Escolha Claude Code ou Codex para analisar as alterações.");
    return ai_cli_answer(cli.tool, {cli.model, root, prompt, cli.accounts, services.cli_deadline, &cancel});
}

}  // namespace

std::string git_ai_change_lines(const std::vector<records::PlanFile>& files) {
    std::string lines;
    for (const records::PlanFile& file : files) {
        // The old path decides the form, not the status: new.cpp from old.cpp gives "- R new.cpp
        // (renomeado de old.cpp)", while status M on a.cpp gives "- M a.cpp".
        if (file.old_path)
            lines += "- R " + file.path + " (renomeado de " + *file.old_path + ")\n";
        else
            lines += "- " + file.status + " " + file.path + "\n";
    }
    return lines;
}

std::string git_ai_join_sections(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) joined += "---\n" + text + "\n";
    return joined;
}

std::vector<std::string> recent_commit_messages(const fs::path& root) {
    // Messages span several lines, so each is ended by the control character 0x1E instead of a
    // line break.
    const GitResult log =
        run_git(root, {"log", "-n", std::to_string(kRecentMessages), "--no-merges", "--format=%B%x1e"});
    std::vector<std::string> messages;
    if (!log.ok) return messages;
    std::string_view text = log.text;
    // With A, 0x1E, newline, B, 0x1E, newline, the trim yields A and then B; the last newline
    // trims to nothing and is skipped.
    while (!text.empty()) {
        const auto end = text.find('\x1e');
        const std::string_view message = unicode_trim(text.substr(0, end));
        if (!message.empty()) messages.emplace_back(utf8_first_chars(message, kMessageCharacters));
        // Without this exit, npos + 1 would wrap to 0 and the loop would never advance.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return messages;
}

std::string plan_prompt(std::string_view branch, std::string_view recent, std::string_view changes,
                        std::string_view digest) {
    std::string prompt(kPromptOpening);
    prompt += branch;
    prompt += kPromptRules;
    prompt += recent;
    prompt += "\nARQUIVOS ALTERADOS\n";
    prompt += changes;
    prompt += "\nDIFF\n";
    prompt += digest;
    prompt += "\n";
    return prompt;
}

records::CommitPlan plan_commits(const std::string& root, const PlanTool& tool, const AiPlanServices& services) {
    // Registered before the slow steps so a cancel can find the run, and removed on each way out,
    // exceptions included. The key is the root as the caller wrote it, not the resolved top.
    AiPlanRun run(root);
    const fs::path top = repo_root_check(root);
    const std::string fingerprint = snapshot_working_tree(top);
    const std::string base = diff_base(head_commit(top));
    std::vector<records::PlanFile> files = changed_files(top, base, fingerprint);
    if (files.empty()) throw GitError("Não há alterações para commitar.");
    // -M shows a rename as one change; the other two options keep configured external diff and
    // text conversion programs out of the output.
    const std::string diff = git_output(top, {"diff", "-M", "--no-ext-diff", "--no-textconv", base, fingerprint});
    const std::string digest = services.round_diff_digest(diff, kDiffBudget);
    const records::RepoStatus status = git_repo_status(top);
    const std::string branch = status.branch.empty() ? "HEAD destacado" : status.branch;
    const std::vector<std::string> recent = recent_commit_messages(top);
    const std::string recent_block = recent.empty() ? std::string(kNoCommitsYet) : git_ai_join_sections(recent);
    const std::string prompt = plan_prompt(branch, recent_block, git_ai_change_lines(files), digest);
    const std::string answer = ask(tool, top.string(), prompt, services, run.cancel());
    // Needs the file list whole, so it must come before the move in the return.
    std::vector<records::RawCommit> commits = validate_plan(answer, files);
    return {fingerprint, std::move(files), std::move(commits)};
}

}  // namespace kestrova::git
