/*
 * Answers one question about a linked card by running a one-off sub-agent for it. The instance's
 * configuration is read under the Coordinator's lock and copied into a self-contained one holding
 * just that card, so the lock is already released when the long run starts. A second lock, one per
 * instance and card, then makes runs that share a client file folder wait for each other. Failures
 * travel as the string side of a variant and become a ConsultError at the end, while the outcome
 * is also told to the instance as a diagnostic event.
 */
#include "orchestrator/consultation/consult_subagent.hpp"

#include <map>
#include <mutex>

#include "base/user_error.hpp"
#include "data_cards/consult_servers.hpp"
#include "orchestrator/consultation/subagent_run.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "terminals/model_effort.hpp"

namespace kestrova::orchestrator {

namespace {

using records::ConsultKind;

constexpr const char* kConsultPrompt =
    "Você é um sub-agente de consulta do Kestrova. Outro agente ({instance}) faz perguntas sobre {label} e recebe só "
    "a sua resposta final. Responda à pergunta de forma objetiva e completa, só com o que foi pedido: cite caminho e "
    "linha, páginas, colunas ou as linhas de resultado relevantes. Não edite arquivos, não altere dados e não rode "
    "comandos fora da consulta. Se não encontrar, diga o que procurou.";

// How each client runs (psql with -1, the SQLite reader, ...) comes with the
// databases block of the consultant's launch.
std::string consult_prompt(const std::string& instance_name, const std::string& label) {
    // The counts 10 and 7 are the lengths of the two placeholders with their braces, so renaming
    // one means changing its count. Removing one from the text makes find return npos and replace
    // throw std::out_of_range.
    std::string prompt = kConsultPrompt;
    prompt.replace(prompt.find("{instance}"), 10, instance_name);
    prompt.replace(prompt.find("{label}"), 7, label);
    return prompt;
}

// The card found for the sub-agent: its kind, label and sub-agent, with the
// card itself (without its sub-agent) put into `config`.
std::variant<records::SubAgent, std::string> take_card(const records::AgentConfig& agent, const std::string& card_id,
                                                       records::AgentConfig& config, ConsultKind& kind,
                                                       std::string& label) {
    // The id "memory" is tested before the lists, so it names the memory card even if a folder or
    // database carried the same id. Whichever branch matches puts a single card into `config`; the
    // agent's other cards are not carried over.
    if (card_id == "memory") {
        if (!agent.memory) return std::string("O card de memória não está mais ligado.");
        if (!agent.memory->sub_agent) return std::string("O card de memória não usa sub-agente.");
        config.memory = agent.memory;
        // The copy loses its sub-agent because the consultant has to read the card itself; with it
        // kept, the consultant's own configuration would again describe a card to be consulted
        // through another sub-agent.
        config.memory->sub_agent.reset();
        kind = ConsultKind::memory;
        label = "memória " + agent.memory->workspace + "/" + agent.memory->project;
        return *agent.memory->sub_agent;
    }
    for (const auto& folder : agent.folders) {
        if (folder.id != card_id) continue;
        if (!folder.sub_agent) return std::string("Este card não usa sub-agente.");
        config.folders = {folder};
        config.folders.front().sub_agent.reset();
        kind = ConsultKind::folder;
        label = folder.path;
        return *folder.sub_agent;
    }
    for (const auto& database : agent.databases) {
        if (database.id != card_id) continue;
        if (!database.sub_agent) return std::string("Este card não usa sub-agente.");
        config.databases = {database};
        config.databases.front().sub_agent.reset();
        // A consultant only reads: its connection files hold the server's own
        // read-only settings whatever the card allows the agent.
        config.databases.front().write = false;
        kind = ConsultKind::database;
        label = "banco \"" + database.alias + "\"";
        return *database.sub_agent;
    }
    return std::string("O card não está mais ligado a esta instância.");
}

// One lock per (instance, card): their consultations share the sub-agent's folder.
std::shared_ptr<std::mutex> consultation_lock(const std::string& instance_id, const std::string& card_id) {
    // The table holds weak pointers, so a mutex lives as long as some consultation holds or awaits
    // it. Two overlapping calls for the same pair get the same mutex; once both are done the entry
    // is expired, and a later call for any pair sweeps it out.
    static std::mutex table_mutex;
    static std::map<std::pair<std::string, std::string>, std::weak_ptr<std::mutex>> table;
    std::lock_guard lock(table_mutex);
    auto& slot = table[{instance_id, card_id}];
    auto held = slot.lock();
    if (!held) slot = held = std::make_shared<std::mutex>();
    // The sweep must come after `held` is set: a slot just created is still empty before that and
    // would be erased with the expired ones.
    std::erase_if(table, [](const auto& entry) { return entry.second.expired(); });
    return held;
}

}  // namespace

std::variant<PreparedSubagent, std::string> prepare_consult_subagent(const std::shared_ptr<Coordinator>& coordinator,
                                                                     const std::string& instance_id,
                                                                     const std::string& card_id) {
    if (!coordinator) return std::string("Coordenador indisponível.");
    // Held until the return, because `agent` and `session` point into the guarded state. What the
    // caller needs is copied into `prepared`, which can be used without the lock.
    auto lock = coordinator->lock();
    if (!lock) return std::string(kPoisonedLock);
    const records::AgentConfig* agent = agent_config_find(lock->state(), instance_id);
    if (!agent) return std::string("Instância não encontrada.");

    PreparedSubagent prepared;
    records::AgentConfig& config = prepared.config;
    std::string label;
    auto found = take_card(*agent, card_id, config, prepared.kind, label);
    if (auto* failure = std::get_if<std::string>(&found)) return *failure;
    const auto& sub_agent = std::get<records::SubAgent>(found);
    if (!data_cards::is_ai_tool(sub_agent.tool)) return std::string("Sub-agente sem ferramenta válida.");

    // An account is passed on only between equal tools. The one the live session runs on wins over
    // the configured one, and the pool is asked last: an agent configured for account A whose
    // session runs on B gives the sub-agent B.
    if (sub_agent.tool == agent->tool) {
        const CoordinatedSession* session = session_lookup(lock->state(), instance_id);
        if (session && !session->account.empty())
            config.account = session->account;
        else if (!agent->account.empty())
            config.account = agent->account;
        else if (auto picked = coordinator->env().services->pool_account_pick(agent->account_pool))
            config.account = picked->dir;
    }
    if (auto error = terminals::validate_model_effort(sub_agent.tool, sub_agent.model, sub_agent.effort)) return *error;

    // Instance "a1" with card "memory" gives "a1-sub-memory". The id is the same for each
    // consultation of that pair and selects the database client folder, which is why those runs
    // may not overlap.
    config.id = instance_id + "-sub-" + card_id;
    config.workspace_id = agent->workspace_id;
    config.name = "Sub-agente de " + label;
    config.tool = sub_agent.tool;
    config.model = sub_agent.model;
    config.effort = sub_agent.effort;
    config.cwd = agent->cwd;
    config.role = records::Role::Livre;
    config.instructions = consult_prompt(agent->name, label);
    config.lean_reads = true;
    config.fresh_per_task = true;
    return prepared;
}

app::CardToolReply consult_subagent(const std::shared_ptr<Coordinator>& coordinator, const std::string& instance_id,
                                    const std::string& card_id, const std::string& question, ConsultTiming timing) {
    // Done before waiting for the turn, so a queued consultation keeps the settings found when it
    // was asked.
    auto prepared = prepare_consult_subagent(coordinator, instance_id, card_id);
    if (auto* failure = std::get_if<std::string>(&prepared)) return app::ConsultError{*failure};
    const PreparedSubagent& subagent = std::get<PreparedSubagent>(prepared);
    const records::AgentConfig& config = subagent.config;

    // The shared pointer is declared before the guard so that it is destroyed after it; the other
    // way round the mutex could be gone when the guard unlocks it.
    const auto one_at_a_time = consultation_lock(instance_id, card_id);
    std::lock_guard serial(*one_at_a_time);
    // Taken once the turn has come, so the reported time leaves out the wait behind other
    // consultations. The cast truncates: 2.9 seconds are shown as "2s".
    const auto started = std::chrono::steady_clock::now();
    agent_event_emit(*coordinator, "card", instance_id, {{"card", card_id}});
    auto result = subagent_run(*coordinator, subagent, question, instance_id, timing);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    const std::string label =
        config.name + " (" + data_cards::subagent_label({config.tool, config.model, config.effort}) + ")";
    // `usage` brings its own separator or is empty, giving for example "respondeu em 12s · 340
    // tokens." or "respondeu em 12s.".
    if (auto* answer = std::get_if<SubagentAnswer>(&result))
        agent_event_emit(*coordinator, "diagnostic", instance_id,
                         {{"text", label + " respondeu em " + std::to_string(seconds) + "s" + answer->usage + "."}});
    else
        agent_event_emit(*coordinator, "diagnostic", instance_id,
                         {{"text", label + " falhou: " + std::get<std::string>(result)}});
    // Runs after success and failure alike, while `serial` is still held, so that it cannot touch
    // the files of the next consultation of this card. A UserError is dropped because the outcome
    // is already settled.
    if (subagent.kind == ConsultKind::database) {
        const LaunchServices& services = *coordinator->env().services;
        try {
            services.database_client_files_write(services.database_card_dir(config.id), {});
        } catch (const UserError&) {
        }
    }
    if (auto* answer = std::get_if<SubagentAnswer>(&result)) return std::move(answer->text);
    return app::ConsultError{std::get<std::string>(std::move(result))};
}

}  // namespace kestrova::orchestrator
