/*
 * Compares the card snapshot a running session holds with one taken from its present
 * configuration, and words the differences as short notes for the agent. card_changes_apply drives
 * it: it compares, replaces the stored snapshot, and builds the reconfigure command. The notes
 * come out kind by kind in a fixed order, through one generic comparison that is given a key and
 * callbacks for new, kept and gone cards. Since the stored snapshot is replaced on each call, a
 * second call with the same configuration yields no notes.
 */
#include "orchestrator/tasks/card_changes.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "orchestrator/sessions/launch_setup.hpp"

namespace kestrova::orchestrator {

namespace {

const char* access_word(bool write) { return write ? "leitura e escrita" : "somente leitura"; }
const char* docker_word(bool write) { return write ? "com controle liberado" : "somente status e logs"; }
const char* production_word(bool now) { return now ? "foi" : "não está mais"; }

// Cards of one kind, matched by a key: a note for each new or kept card, then
// one for each card no longer linked.
template <class Card, class Key, class OnNew, class OnKept, class OnGone>
void compare_cards(const std::vector<Card>& before, const std::vector<Card>& after, Key key, OnNew on_new,
                   OnKept on_kept, OnGone on_gone) {
    // With before {a, b} and after {b, c}, b is reported as kept, c as new, and the second loop
    // then reports a as gone. The key may be a member pointer, which is why it goes through
    // std::invoke here and serves as the projection of the search.
    for (const auto& card : after) {
        auto old = std::ranges::find(before, std::invoke(key, card), key);
        if (old == before.end())
            on_new(card);
        else
            on_kept(*old, card);
    }
    for (const auto& card : before)
        if (std::ranges::find(after, std::invoke(key, card), key) == after.end()) on_gone(card);
}

void database_notes(const CardSnapshot& before, const CardSnapshot& after, std::vector<std::string>& notes) {
    // Matching by id lets a renamed database count as kept, so it gets a rename note instead of
    // one note for a new database and one for a lost one.
    compare_cards(
        before.databases, after.databases, &records::DatabaseLink::id,
        [&](const auto& db) {
            notes.push_back(fmt::format("novo banco ligado: \"{}\" ({})", db.alias, access_word(db.write)));
        },
        [&](const auto& old, const auto& db) {
            // The three checks are independent, so one database can give up to three notes. The
            // rename comes first and the later notes use the new alias, which the agent knows by
            // then. For Postgres the note also gives the service name to connect with, which is
            // the alias.
            if (old.alias != db.alias)
                notes.push_back(db.engine == records::Engine::postgres
                                    ? fmt::format("o banco \"{}\" agora se chama \"{}\" (use service={})", old.alias,
                                                  db.alias, db.alias)
                                    : fmt::format("o banco \"{}\" agora se chama \"{}\"", old.alias, db.alias));
            if (old.write != db.write)
                notes.push_back(fmt::format("o banco \"{}\" agora é {}", db.alias, access_word(db.write)));
            if (old.production != db.production)
                notes.push_back(
                    fmt::format("o banco \"{}\" {} marcado como PRODUÇÃO", db.alias, production_word(db.production)));
        },
        [&](const auto& db) { notes.push_back(fmt::format("o banco \"{}\" foi desligado desta sessão", db.alias)); });
}

void memory_notes(const CardSnapshot& before, const CardSnapshot& after, std::vector<std::string>& notes) {
    // The memory is a single optional card, so it is compared directly: gone, access changed, or
    // new. Access is looked at only when both snapshots have it, which keeps the dereferences
    // valid.
    if (before.memory && !after.memory)
        notes.emplace_back("a memória do workspace foi desligada desta sessão");
    else if (before.memory && after.memory && before.memory->access != after.memory->access)
        notes.push_back(
            fmt::format("a memória agora é {}", access_word(after.memory->access == records::Access::write)));
    else if (!before.memory && after.memory)
        notes.emplace_back("a memória do workspace foi ligada a esta sessão");
}

// Kinds whose notes only say that a card came or went; `added` and `removed`
// take the card's name.
template <class Card, class Key, class Name>
void presence_notes(const std::vector<Card>& before, const std::vector<Card>& after, Key key, Name name,
                    std::string_view added, std::string_view removed, std::vector<std::string>& notes) {
    // The wording arrives as a parameter, so fmt cannot check it at compile time and needs
    // fmt::runtime. Both sentences must hold exactly one placeholder style that fits the name; a
    // malformed one would throw when a card changes. Kept cards give no note, even if renamed.
    compare_cards(
        before, after, key,
        [&](const Card& card) { notes.push_back(fmt::format(fmt::runtime(added), std::invoke(name, card))); },
        [](const Card&, const Card&) {},
        [&](const Card& card) { notes.push_back(fmt::format(fmt::runtime(removed), std::invoke(name, card))); });
}

std::vector<std::string> change_notes(const CardSnapshot& before, const CardSnapshot& after) {
    std::vector<std::string> notes;
    database_notes(before, after, notes);
    memory_notes(before, after, notes);
    // Folders are matched by their path, so a link moved from /a to /b reads as /b added and /a
    // removed.
    presence_notes(before.folders, after.folders, &records::FolderLink::path, &records::FolderLink::path,
                   "nova pasta ou arquivo ligado: {}", "a pasta ou arquivo {} foi desligado", notes);
    presence_notes(before.browsers, after.browsers, &records::BrowserLink::id, &records::BrowserLink::name,
                   "novo navegador ligado: \"{}\"", "o navegador \"{}\" foi desligado", notes);
    compare_cards(
        before.apis, after.apis, &records::ApiLink::id,
        [&](const auto& api) {
            notes.push_back(fmt::format("nova API ligada: \"{}\" ({})", api.name, access_word(api.write)));
        },
        [&](const auto& old, const auto& api) {
            if (old.write != api.write)
                notes.push_back(fmt::format("a API \"{}\" agora é {}", api.name, access_word(api.write)));
            else if (old.production != api.production)
                notes.push_back(
                    fmt::format("a API \"{}\" {} marcada como PRODUÇÃO", api.name, production_word(api.production)));
        },
        [&](const auto& api) { notes.push_back(fmt::format("a API \"{}\" foi desligada", api.name)); });
    presence_notes(before.logs, after.logs, &records::LogLink::id, &records::LogLink::name, "novo log ligado: \"{}\"",
                   "o log \"{}\" foi desligado", notes);
    compare_cards(
        before.dockers, after.dockers, &records::DockerLink::id,
        [&](const auto& d) {
            notes.push_back(fmt::format("novo Docker ligado: \"{}\" ({})", d.name, docker_word(d.write)));
        },
        [&](const auto& old, const auto& d) {
            if (old.write != d.write)
                notes.push_back(fmt::format("o Docker \"{}\" agora é {}", d.name, docker_word(d.write)));
        },
        [&](const auto& d) { notes.push_back(fmt::format("o Docker \"{}\" foi desligado", d.name)); });
    presence_notes(before.codes, after.codes, &records::CodeLink::id, &records::CodeLink::name,
                   "novo card de Código ligado: \"{}\"", "o card de Código \"{}\" foi desligado", notes);
    // A change in the duty to record tasks is noted only while the board stays available. When the
    // board itself comes or goes, the next check gives the single note for that.
    if (before.board && after.board && before.board_record != after.board_record)
        notes.emplace_back(after.board_record
                               ? "agora você registra no quadro as tarefas que o usuário pede"
                               : "você não precisa mais registrar no quadro as tarefas que o usuário pede");
    if (before.board != after.board)
        notes.emplace_back(after.board ? "o quadro de tarefas foi liberado para você"
                                       : "o quadro de tarefas não está mais liberado para você");
    return notes;
}

}  // namespace

CardChanges card_changes_apply(CoordinatedSession& session, bool reset, const records::AgentConfig& config,
                               const LaunchServices& services) {
    CardSnapshot after = card_snapshot_of(config);
    CardChanges changes;
    // Read before the stored snapshot is overwritten below; afterwards both sides would be equal.
    // The flag is set on a reset too, although the notes are then left out.
    changes.model_or_effort =
        after.model != session.card_snapshot.model || after.effort != session.card_snapshot.effort;
    if (!reset) changes.notes = change_notes(session.card_snapshot, after);
    // The snapshot is moved in, so `after` must not be read from here on.
    session.card_snapshot = std::move(after);
    changes.reconfigure = agent_launch_setup(config, false, services);
    // The setup is built as for a launch, and its type is then overwritten so that the adapter
    // receives a reconfigure command.
    changes.reconfigure["type"] = "reconfigure";
    return changes;
}

}  // namespace kestrova::orchestrator
