/*
 * Takes, prunes, lists, reads back and clears timed copies of the main workspaces file. The time
 * in a copy's name is its id, so the folder listing is the only index, and the highest id stands
 * in for the last copy time until the store's state holds one. The copy step must run before a
 * save replaces the main file, or it would copy the new content. Listing and reading back touch
 * the files outside the store's state lock, so a copy may vanish between being listed and being
 * read.
 */
#include "storage/workspace_history.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <system_error>
#include <tuple>

#include <nlohmann/json.hpp>

#include "platform/data_folders.hpp"
#include "storage/atomic_write.hpp"
#include "storage/card_secret_vault.hpp"
#include "storage/card_secrets.hpp"
#include "storage/storage_error.hpp"
#include "storage/workspace_file.hpp"

namespace kestrova::storage {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kPrefix = "workspaces-";
constexpr std::string_view kSuffix = ".json";

std::string copy_name(std::uint64_t id) { return std::string(kPrefix) + std::to_string(id) + std::string(kSuffix); }

// Of the valid copies, the one with the most nodes, then edges, then
// workspaces, then the newest.
std::optional<std::string> richest_copy(const fs::path& dir, const std::vector<HistoryCopy>& copies) {
    using Key = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>;
    // Tuples compare field by field from the left: 12 nodes with 3 edges beat 10 nodes with 50
    // edges. The id comes last, so equal counts go to the newer copy.
    std::optional<Key> best;
    std::optional<std::string> name;
    for (const auto& copy : copies) {
        const WorkspaceFileRead read = workspace_file_read(dir / copy.name);
        if (!read.valid()) continue;
        const WorkspaceCounts counts = workspace_snapshot_counts(read.snapshot);
        const Key key{counts.nodes, counts.edges, counts.workspaces, copy.id};
        if (!best || key > *best) {
            best = key;
            name = copy.name;
        }
    }
    return name;
}

// Keeps the newest copies and the richest one; deletes the rest, ignoring failures.
void prune(const fs::path& dir) {
    const std::vector<HistoryCopy> copies = workspace_history_ids(dir);
    // Besides saving the reading and parsing of each copy, this return makes the subtraction from
    // end() below valid.
    if (copies.size() <= HISTORY_KEPT_NEWEST) return;
    std::set<std::string> kept;
    for (auto it = copies.end() - HISTORY_KEPT_NEWEST; it != copies.end(); ++it) kept.insert(it->name);
    // The richest copy is often among the newest already; the set absorbs the duplicate, so five
    // or six names are kept.
    if (auto richest = richest_copy(dir, copies)) kept.insert(*richest);
    for (const auto& copy : copies)
        if (!kept.contains(copy.name)) ::unlink((dir / copy.name).c_str());
}

// One falling count is enough, even when another grows: going from 10 nodes and 4 edges to 15
// nodes and 3 edges is a shrink.
bool shrinks(const WorkspaceCounts& next, const WorkspaceCounts& known) {
    return next.workspaces < known.workspaces || next.nodes < known.nodes || next.edges < known.edges;
}

}  // namespace

fs::path workspace_history_dir(const fs::path& main) {
    const fs::path folder = main.parent_path();
    // A bare file name such as "workspaces.json" has an empty parent.
    if (folder.empty()) throw StorageError(kInvalidDataFolder);
    return folder / "workspace-history";
}

fs::path workspace_history_dir(const WorkspaceStore& store) { return workspace_history_dir(store.wait_for_path()); }

std::optional<std::uint64_t> parse_copy_id(std::string_view text) {
    // Only one sign is dropped: "+" alone and "++5" are refused, while leading zeros pass, so
    // "007" is 7.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned arithmetic would wrap silently. After
        // 1844674407370955161 a final 5 still fits, giving UINT64_MAX, and a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<HistoryCopy> workspace_history_ids(const fs::path& dir) {
    std::vector<HistoryCopy> copies;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // Errors go to ec instead of being thrown; one in mid-listing ends the loop with the copies
    // found so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        // The extra 1 demands at least one character between prefix and suffix, so
        // "workspaces-.json" is skipped and the substr length below cannot underflow.
        if (name.size() < kPrefix.size() + kSuffix.size() + 1 || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
            continue;
        const std::string_view number =
            std::string_view(name).substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
        if (auto id = parse_copy_id(number)) copies.push_back({*id, std::move(name)});
    }
    // Names such as "workspaces-7.json" and "workspaces-07.json" share an id, so the name settles
    // their order. Pruning, listing and the last copy time rely on the ascending order.
    std::sort(copies.begin(), copies.end(), [](const HistoryCopy& a, const HistoryCopy& b) {
        return std::tie(a.id, a.name) < std::tie(b.id, b.name);
    });
    return copies;
}

void workspace_history_copy(const fs::path& main, WorkspaceStoreState& state, const WorkspaceCounts& counts,
                            std::uint64_t now) noexcept {
    try {
        const fs::path dir = workspace_history_dir(main);
        // Looked up once per run, at the first save that gets here. An empty folder gives 0, which
        // makes a copy due with any present-day clock.
        if (!state.last_copy_at) {
            const auto copies = workspace_history_ids(dir);
            state.last_copy_at = copies.empty() ? 0 : copies.back().id;
        }
        // If the clock went back behind the last copy, elapsed is 0; a plain unsigned subtraction
        // would wrap to a huge value and make a copy due.
        const std::uint64_t elapsed = now > *state.last_copy_at ? now - *state.last_copy_at : 0;
        const bool due =
            elapsed >= HISTORY_COPY_INTERVAL_MS || (state.known_counts && shrinks(counts, *state.known_counts));
        if (!due) return;
        platform::create_private_dir(dir);
        workspace_file_copy(main, dir / copy_name(now));
        // Set only once the copy exists: a failed copy throws past this line, so the next save
        // tries again.
        state.last_copy_at = now;
        prune(dir);
    } catch (...) {
        // A missed copy never fails the save.
    }
}

json workspaces_history(const WorkspaceStore& store) {
    const fs::path dir = workspace_history_dir(store);
    const std::vector<HistoryCopy> copies = workspace_history_ids(dir);
    json entries = json::array();
    for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
        const WorkspaceFileRead read = workspace_file_read(dir / it->name);
        if (!read.valid()) continue;
        json workspaces = json::array();
        for (const auto& workspace : read.snapshot.at("workspaces")) {
            const auto nodes = workspace.find("nodes");
            workspaces.push_back(json{{"name", workspace.at("name")},
                                      {"nodes", nodes != workspace.end() && nodes->is_array() ? nodes->size() : 0}});
        }
        // The id goes out as text, the form workspaces_history_read takes back; savedAt is the
        // same value as a number.
        entries.push_back(
            json{{"id", std::to_string(it->id)}, {"savedAt", it->id}, {"workspaces", std::move(workspaces)}});
    }
    return entries;
}

json workspaces_history_read(WorkspaceStore& store, std::string_view id) {
    const auto number = parse_copy_id(id);
    // The file name is rebuilt from the parsed number, so the caller's text never enters the path;
    // "+5" and "005" both look for "workspaces-5.json".
    if (!number) throw StorageError("Cópia inválida.");
    const fs::path dir = workspace_history_dir(store);
    WorkspaceFileRead read = workspace_file_read(dir / copy_name(*number));
    if (read.missing()) throw StorageError("Cópia não encontrada.");
    if (!read.valid()) throw StorageError(read.error);
    // What could not be read reaches the page blank: its save must not take
    // that for a secret the user removed.
    const CardSecretCopies held = store.with_state([](WorkspaceStoreState& state) { return state.secrets.held; });
    // Uses a copy of the held secrets, outside with_state, so a slow vault does not hold the
    // state's lock.
    const CardSecretsUnread unread = card_secrets_fill(read.snapshot, &store.vault(), held);
    // Must come before the next statement, which moves the snapshot away.
    const std::set<std::string> shown = card_secrets_shown(read.snapshot, unread);
    json answer{{"state", std::move(read.snapshot)}};
    store.with_state([&](WorkspaceStoreState& state) { card_secrets_take_read(state.secrets, unread); });
    if (unread.entries.empty()) return answer;
    if (!shown.empty())
        answer["secretsUnread"] = {{"cards", card_refs_json(shown)}, {"error", card_secrets_unread_message(unread)}};
    return answer;
}

std::uint64_t workspaces_history_clear(WorkspaceStore& store) {
    const fs::path dir = workspace_history_dir(store);
    // Listing and deleting stay under the lock that a save's copy step also runs under, so no new
    // copy appears between them.
    const std::uint64_t cleared = store.with_state([&](WorkspaceStoreState& state) -> std::uint64_t {
        if (state.closed) throw StorageError(kProgramEnding);
        const std::vector<HistoryCopy> copies = workspace_history_ids(dir);
        // A copy already gone is no failure but still counts in the result. Any other error throws
        // at once: copies deleted so far stay deleted, and last_copy_at keeps its value.
        for (const auto& copy : copies)
            if (::unlink((dir / copy.name).c_str()) != 0 && errno != ENOENT)
                throw StorageError(
                    system_failure("Não foi possível apagar a cópia " + (dir / copy.name).string(), errno));
        // Left unset, it would be looked up in the emptied folder as 0, and the next save would
        // take a copy at once.
        state.last_copy_at = store.now_ms();
        return copies.size();
    });
    // The entries only the copies named leave the vault, outside the store's locks.
    card_secrets_keep(store);
    return cleared;
}

}  // namespace kestrova::storage
