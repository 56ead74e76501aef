/*
 * Checks, counts, writes and reads workspace snapshots. A read goes from bytes to parsed JSON to
 * the format check, and a failure at one of these steps ends up in the result's outcome and error
 * text. The check and the writer both cut the workspaces array into contiguous runs that share the
 * snapshot read-only, so it must not change until their futures have been collected. Member
 * lookups yield null for whatever is absent, so malformed input fails a type test instead of
 * throwing.
 */
#include "storage/workspace_file.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/async_or_deferred.hpp"
#include "base/compact_json.hpp"

#include "base/record/json_text.hpp"
#include "base/record/read_error.hpp"
#include "storage/file_bytes.hpp"
#include "storage/storage_error.hpp"

namespace kestrova::storage {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 6> kTools{"claude", "codex", "cursor", "opencode", "shell", "hermes"};

// A missing member, or any member of a value that is not an object, is null.
const json& member(const json& value, const char* key) {
    // Static, so the returned reference outlives the call; const, so the checks running on several
    // threads can share it.
    static const json null_value;
    if (!value.is_object()) return null_value;
    auto it = value.find(key);
    return it == value.end() ? null_value : *it;
}

// An absent key reads as null and fails just like a wrong type; an empty string passes.
bool strings(const json& value, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (!member(value, key).is_string()) return false;
    return true;
}

bool node_check(const json& node) {
    if (!member(node, "id").is_string()) return false;
    const json& position = member(node, "position");
    if (!member(position, "x").is_number() || !member(position, "y").is_number()) return false;
    const json& data = member(node, "data");
    if (!strings(data, {"name", "role", "instructions", "cwd", "tool"})) return false;
    // get_ref throws on a type mismatch; the strings() test above has already established that
    // tool is a string.
    const auto& tool = member(data, "tool").get_ref<const std::string&>();
    for (auto known : kTools)
        if (tool == known) return true;
    return false;
}

// Tests types only: source and target are not matched against the node ids.
bool edge_check(const json& edge) { return strings(edge, {"id", "source", "target"}); }

std::uint64_t array_length(const json& value) { return value.is_array() ? value.size() : 0; }

// At most this many threads share the workspaces: beyond it a save mostly waits for the disk.
constexpr std::size_t kWorkspaceThreads = 4;

// `work(first, last)` over [0, count) cut into a few runs, each on a thread
// of its own (or, where none can be started, run when its result is asked
// for); the runs' futures in order.
template <class Work>
auto in_runs(std::size_t count, Work work) {
    // hardware_concurrency may return 0, which the clamp raises to 1. With 8 hardware threads and
    // 3 workspaces the upper bound is min(4, 3), so 3 runs; a count of 0 still gives one empty
    // run.
    const std::size_t runs = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1,
                                                     std::max<std::size_t>(1, std::min(kWorkspaceThreads, count)));
    std::vector<std::future<std::invoke_result_t<Work, std::size_t, std::size_t>>> results;
    // Neighbouring runs share a bound, so no index is skipped or repeated: 10 items in 4 runs give
    // [0,2), [2,5), [5,7) and [7,10).
    for (std::size_t r = 0; r < runs; ++r)
        results.push_back(async_or_deferred(work, count * r / runs, count * (r + 1) / runs));
    return results;
}

void workspaces_text(const json::array_t& workspaces, const std::function<void(std::string_view)>& sink) {
    auto texts = in_runs(workspaces.size(), [&workspaces](std::size_t first, std::size_t last) {
        std::string text;
        for (std::size_t i = first; i < last; ++i) {
            // Commas inside a run are added here, those between runs by the loop that collects
            // them.
            if (i > first) text += ',';
            text += compact_json(workspaces[i]);
        }
        return text;
    });
    sink("[");
    // Collecting in run order keeps the array's order whichever run ends first, and calls the sink
    // from this thread only. Three workspaces a, b, c in two runs arrive as "[", "a", ",", "b,c",
    // "]".
    for (std::size_t r = 0; r < texts.size(); ++r) {
        if (r > 0) sink(",");
        sink(texts[r].get());
    }
    sink("]");
}

}  // namespace

void workspace_file_text(const json& snapshot, const std::function<void(std::string_view)>& sink) {
    if (!snapshot.is_object()) return sink(compact_json(snapshot));
    sink("{");
    bool first = true;
    for (const auto& [key, value] : snapshot.get_ref<const json::object_t&>()) {
        if (!first) sink(",");
        first = false;
        // The key goes through compact_json too, which quotes and escapes it.
        sink(compact_json(key) + ':');
        if (key == "workspaces" && value.is_array() && !value.empty())
            workspaces_text(value.get_ref<const json::array_t&>(), sink);
        else
            sink(compact_json(value));
    }
    sink("}");
}

bool workspace_entry_check(const json& workspace) {
    if (!strings(workspace, {"id", "name", "instructions"})) return false;
    const json& nodes = member(workspace, "nodes");
    const json& edges = member(workspace, "edges");
    if (!nodes.is_array() || !edges.is_array()) return false;
    for (const auto& node : nodes)
        if (!node_check(node)) return false;
    for (const auto& edge : edges)
        if (!edge_check(edge)) return false;
    return true;
}

bool workspace_snapshot_check(const json& snapshot) {
    const json& version = member(snapshot, "version");
    // The integer test is needed besides the comparison: the JSON library treats 1.0 as equal to
    // 1, and 1.0 must be refused.
    if (!version.is_number_integer() || version != 1) return false;
    if (!member(snapshot, "global").is_string()) return false;
    const json& workspaces = member(snapshot, "workspaces");
    if (!workspaces.is_array() || workspaces.empty()) return false;
    auto runs = in_runs(workspaces.size(), [&workspaces](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i)
            if (!workspace_entry_check(workspaces[i])) return false;
        return true;
    });
    bool valid = true;
    // run.get() stands before the && so that each future is collected even after a failure; the
    // other way round, the first false would short-circuit the rest.
    for (auto& run : runs) valid = run.get() && valid;
    return valid;
}

WorkspaceCounts workspace_snapshot_counts(const json& snapshot) {
    WorkspaceCounts counts;
    const json& workspaces = member(snapshot, "workspaces");
    if (!workspaces.is_array()) return counts;
    counts.workspaces = workspaces.size();
    for (const auto& workspace : workspaces) {
        // Totals over the whole snapshot: workspaces with 3 and 2 nodes count as 5.
        counts.nodes += array_length(member(workspace, "nodes"));
        counts.edges += array_length(member(workspace, "edges"));
    }
    return counts;
}

json parse_json_value(std::string_view text) {
    return records::text_node_to_value(records::parse_json_text(text).root);
}

WorkspaceFileRead workspace_file_read(const std::filesystem::path& path) {
    WorkspaceFileRead result;
    std::optional<std::string> bytes;
    try {
        bytes = read_file_bytes(path);
    } catch (const StorageError& e) {
        result.outcome = WorkspaceFileRead::Outcome::failed;
        result.error = e.what();
        return result;
    }
    if (!bytes) return result;  // missing
    // Set ahead of the steps below, so their early returns report a failure; only passing the
    // format check turns it into valid.
    result.outcome = WorkspaceFileRead::Outcome::failed;
    try {
        result.snapshot = parse_json_value(*bytes);
    } catch (const records::ReadError& e) {
        result.error = e.what();
        return result;
    }
    if (!workspace_snapshot_check(result.snapshot)) {
        // A snapshot that parsed but broke the rules is dropped, so callers find content only with
        // a valid outcome.
        result.snapshot = nullptr;
        result.error = kInvalidFormat;
        return result;
    }
    result.outcome = WorkspaceFileRead::Outcome::valid;
    return result;
}

}  // namespace kestrova::storage
