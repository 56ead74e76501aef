/*
 * Checks four functions for workspace snapshots: the format check, the counts, the text output and
 * the file reader. The format tests start from a snapshot that the check accepts and break or vary
 * it one step at a time, so a wrong verdict points at a single rule. The text tests compare the
 * pieces handed out by workspace_file_text with the plain compact_json result, byte for byte. The
 * reader tests put real files in a temporary folder and tell apart a missing file, a good one and
 * the ways a read fails.
 */
#include <gtest/gtest.h>

#include <functional>

#include "base/compact_json.hpp"
#include "storage/storage_error.hpp"
#include "storage/workspace_file.hpp"
#include "storage_fixture.hpp"

namespace kestrova::storage {
namespace {

using namespace testing;

// One row of the table. The change is applied in place to an otherwise accepted snapshot, so a row
// states only its difference from a good one.
struct CheckCase {
    const char* label;
    std::function<void(json&)> change;
    bool valid;
};

TEST(WorkspaceSnapshotCheck, TableOfCases) {
    const CheckCase cases[] = {
        {"the builder's snapshot", [](json&) {}, true},
        {"version 1.0", [](json& s) { s["version"] = 1.0; }, false},
        {"version \"1\"", [](json& s) { s["version"] = "1"; }, false},
        {"version 2", [](json& s) { s["version"] = 2; }, false},
        {"version -1", [](json& s) { s["version"] = -1; }, false},
        {"version missing", [](json& s) { s.erase("version"); }, false},
        {"version 1 held as a signed integer", [](json& s) { s["version"] = std::int64_t{1}; }, true},
        {"global missing", [](json& s) { s.erase("global"); }, false},
        {"global a number", [](json& s) { s["global"] = 3; }, false},
        {"global null", [](json& s) { s["global"] = nullptr; }, false},
        {"workspaces empty", [](json& s) { s["workspaces"] = json::array(); }, false},
        {"workspaces an object", [](json& s) { s["workspaces"] = json::object(); }, false},
        {"workspaces missing", [](json& s) { s.erase("workspaces"); }, false},
        {"top level an array", [](json& s) { s = json::array({s}); }, false},
        {"top level null", [](json& s) { s = nullptr; }, false},
        {"a workspace not an object", [](json& s) { s["workspaces"].push_back(5); }, false},
        {"workspace id a number", [](json& s) { s["workspaces"][0]["id"] = 1; }, false},
        {"workspace without name", [](json& s) { s["workspaces"][0].erase("name"); }, false},
        {"workspace without instructions", [](json& s) { s["workspaces"][0].erase("instructions"); }, false},
        {"nodes not an array", [](json& s) { s["workspaces"][0]["nodes"] = json::object(); }, false},
        {"edges missing", [](json& s) { s["workspaces"][0].erase("edges"); }, false},
        {"nodes and edges empty", [](json& s) { s["workspaces"][0]["nodes"] = json::array(); }, true},
        {"node id a number", [](json& s) { s["workspaces"][0]["nodes"][0]["id"] = 7; }, false},
        {"node without position.y", [](json& s) { s["workspaces"][0]["nodes"][0]["position"].erase("y"); }, false},
        {"position.x a text", [](json& s) { s["workspaces"][0]["nodes"][0]["position"]["x"] = "1"; }, false},
        {"position.x negative integer", [](json& s) { s["workspaces"][0]["nodes"][0]["position"]["x"] = -4; }, true},
        {"position not an object",
         [](json& s) {
             // The array holds two numbers, but a position needs the named members x and y, so the
             // element count does not help it.
             s["workspaces"][0]["nodes"][0]["position"] = json::array({1, 2});
         },
         false},
        {"data.cwd missing", [](json& s) { s["workspaces"][0]["nodes"][0]["data"].erase("cwd"); }, false},
        {"data.role a boolean", [](json& s) { s["workspaces"][0]["nodes"][0]["data"]["role"] = true; }, false},
        {"data missing", [](json& s) { s["workspaces"][0]["nodes"][0].erase("data"); }, false},
        {"tool hermes", [](json& s) { s["workspaces"][0]["nodes"][0]["data"]["tool"] = "hermes"; }, true},
        {"tool shell", [](json& s) { s["workspaces"][0]["nodes"][0]["data"]["tool"] = "shell"; }, true},
        {"tool bash", [](json& s) { s["workspaces"][0]["nodes"][0]["data"]["tool"] = "bash"; }, false},
        {"tool in capitals", [](json& s) { s["workspaces"][0]["nodes"][0]["data"]["tool"] = "Claude"; }, false},
        {"edge target a number",
         [](json& s) {
             // Only the target has the wrong type here; the complete edge further down differs in
             // nothing else and is accepted.
             s["workspaces"][0]["edges"].push_back(json{{"id", "e"}, {"source", "a"}, {"target", 1}});
         },
         false},
        {"edge complete",
         [](json& s) {
             s["workspaces"][0]["edges"].push_back(json{{"id", "e"}, {"source", "a"}, {"target", "b"}});
         },
         true},
        {"second workspace bad",
         [](json& s) {
             // The first workspace stays good, so the check has to go on past it to find this one.
             s["workspaces"].push_back(json{{"id", "x"}});
         },
         false},
        {"unchecked members free",
         [](json& s) {
             // Three levels are tried, the top, a node and its data: members the check does not
             // know may hold any type.
             s["accounts"] = json::array({1});
             s["workspaces"][0]["nodes"][0]["shell"] = 3;
             s["workspaces"][0]["nodes"][0]["data"]["model"] = nullptr;
         },
         true},
    };
    for (const auto& c : cases) {
        // One workspace with one node and no edges, built anew for each row, so that no change
        // leaks into the next. The rows that index element 0 rely on that workspace and node being
        // there.
        json s = snapshot(1, 1, 0);
        c.change(s);
        EXPECT_EQ(workspace_snapshot_check(s), c.valid) << c.label;
    }
}

TEST(WorkspaceEntryCheck, ChecksOneWorkspaceAlone) {
    EXPECT_TRUE(workspace_entry_check(workspace("a", 2, 1)));
    json bad = workspace("a");
    bad["nodes"][0]["data"]["tool"] = "vim";
    EXPECT_FALSE(workspace_entry_check(bad));
    // A JSON text instead of an object must give false, not an exception from a member lookup.
    EXPECT_FALSE(workspace_entry_check(json("a")));
}

TEST(WorkspaceSnapshotCounts, CountsWithoutChecking) {
    // The arguments are workspaces, nodes per workspace and edges per workspace: 2 workspaces, 2 *
    // 3 = 6 nodes, 2 * 1 = 2 edges.
    EXPECT_EQ(workspace_snapshot_counts(snapshot(2, 3, 1)), (WorkspaceCounts{2, 6, 2}));
    // Each element of "workspaces" counts, even the bare 5, which makes 3. Nodes and edges count
    // only where they are arrays: the 4 and the "x" add nothing, and the array of two numbers adds
    // 2 without a look at its elements.
    json odd{
        {"workspaces", json::array({json{{"nodes", 4}}, json{{"nodes", json::array({1, 2})}, {"edges", "x"}}, 5})}};
    EXPECT_EQ(workspace_snapshot_counts(odd), (WorkspaceCounts{3, 2, 0}));
    EXPECT_EQ(workspace_snapshot_counts(json{{"workspaces", "none"}}), (WorkspaceCounts{0, 0, 0}));
}

// Every workspace count splits the work differently; the text never changes.
TEST(WorkspaceFileText, IsTheCompactTextWhateverTheSnapshot) {
    // The values are picked to be hard to write: quotes, a non-ASCII letter, control characters,
    // negative integers and fractions such as 3 * 0.1, which is 0.30000000000000004 as a double.
    const auto with_workspaces = [](int count) {
        json workspaces = json::array();
        for (int w = 0; w < count; ++w)
            workspaces.push_back({{"id", "w" + std::to_string(w)},
                                  {"name", "Projeto \"ç\"\n\t\u0001 " + std::to_string(w)},
                                  {"nodes", json::array({{{"position", {{"x", w * 0.1}, {"y", -w}}}}})}});
        // Members on both sides of "workspaces" in byte order.
        return json{{"global", "g"}, {"version", 1}, {"workspaces", std::move(workspaces)}, {"zz", {true, nullptr}}};
    };
    // The text function does not require a valid snapshot: an empty list, an object under
    // "workspaces" and a top-level array must come out as the same compact text too.
    const std::pair<const char*, json> cases[] = {
        {"one workspace", with_workspaces(1)},
        {"two", with_workspaces(2)},
        {"three", with_workspaces(3)},
        {"five", with_workspaces(5)},
        {"many", with_workspaces(301)},
        {"no workspace", with_workspaces(0)},
        {"workspaces not an array, a key to escape", json{{"a\"b\\", 1}, {"workspaces", {{"a", 1}}}}},
        {"not an object", json::array({1, "x"})},
        {"the builder's snapshot", snapshot(4, 3)},
    };
    for (const auto& [label, value] : cases) {
        SCOPED_TRACE(label);
        std::string text;
        // Pieces are joined in the order they arrive, so one that is lost, doubled or out of turn
        // makes the comparison fail. Appending copies the bytes, so nothing depends on how long a
        // view stays valid.
        workspace_file_text(value, [&text](std::string_view piece) { text += piece; });
        EXPECT_EQ(text, compact_json(value));
    }
}

TEST(WorkspaceFileRead, MissingValidSyntaxErrorInvalidAndUnreadable) {
    TempDir dir;
    // A missing file has a state of its own, apart from a failed read, because a first start has
    // no file yet.
    EXPECT_TRUE(workspace_file_read(dir / "none.json").missing());

    write_file(dir / "good.json", compact(snapshot()));
    auto good = workspace_file_read(dir / "good.json");
    ASSERT_TRUE(good.valid());
    EXPECT_EQ(good.snapshot, snapshot());

    // The text is 13 bytes long and ends after the comma, hence column 13 in the message.
    write_file(dir / "broken.json", "{\"version\":1,");
    auto broken = workspace_file_read(dir / "broken.json");
    EXPECT_EQ(broken.outcome, WorkspaceFileRead::Outcome::failed);
    EXPECT_EQ(broken.error, "EOF while parsing an object at line 1 column 13");

    // The syntax is right, so the parser is content and the refusal comes from the format check.
    write_file(dir / "invalid.json", R"({"version":1.0,"global":"","workspaces":[]})");
    EXPECT_EQ(workspace_file_read(dir / "invalid.json").error, kInvalidFormat);

    // A folder where the file should be is unreadable, not missing.
    fs::create_directories(dir / "folder.json");
    auto folder = workspace_file_read(dir / "folder.json");
    EXPECT_EQ(folder.outcome, WorkspaceFileRead::Outcome::failed);
    EXPECT_EQ(folder.error, "Não foi possível ler o arquivo " + (dir / "folder.json").string() + ": Is a directory");
}

TEST(WorkspaceFileRead, DeepNestingIsRefusedNotCrashed) {
    TempDir dir;
    // The brackets are never closed, yet the expected error is the depth limit and not the end of
    // the text: the reader has to stop on the way down, before 100,000 levels can use up the
    // stack.
    std::string deep = R"({"version":1,"global":"","theme":)" + std::string(100000, '[');
    write_file(dir / "deep.json", deep);
    auto read = workspace_file_read(dir / "deep.json");
    EXPECT_EQ(read.outcome, WorkspaceFileRead::Outcome::failed);
    // Only the fixed part of the message is compared; on failure the whole message is printed.
    EXPECT_NE(read.error.find("recursion limit exceeded"), std::string::npos) << read.error;
}

}  // namespace
}  // namespace kestrova::storage
