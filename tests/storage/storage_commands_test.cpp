/*
 * Sends storage commands as a page would, as JSON arguments through the dispatcher, and checks the
 * reply text, the files on disk and the events the frontend recorded. Revisions link the workspace
 * calls: a load reports the current one, a save names the one it was based on, and a save that
 * lands answers with the next. A save from an outdated base gets a normal reply marked stale,
 * while bad input and unreadable files give failed replies. Board commands go through the same
 * path but keep their own store and event.
 */
#include <gtest/gtest.h>

#include "app/commands/dispatcher.hpp"
#include "platform/memory_vault.hpp"
#include "storage/board_store.hpp"
#include "storage/storage_commands.hpp"
#include "storage/workspace_events.hpp"
#include "storage/workspace_store.hpp"
#include "storage_fixture.hpp"
#include "tests/app/dispatcher_recording_frontend.hpp"
#include "tests/platform/temp_home.hpp"

// The workspaces_* commands through the real command table and dispatcher.
namespace kestrova::app {
namespace {

using nlohmann::json;
using storage::testing::compact;
using storage::testing::read_file;
using storage::testing::snapshot;
using storage::testing::workspace;

// Member order matters. The temporary home is set up before any store looks for its files, and the
// vault outlives the app whose store keeps a pointer to it. Destruction runs in reverse, so the
// dispatcher goes first, while the app and frontend it uses still exist.
struct CommandsFixture {
    TempHome home;
    // A keyring of the test's own: the answers do not depend on the machine's.
    platform::MemoryVault vault;
    testing::RecordingFrontend frontend;
    AppHandle app{frontend};
    std::unique_ptr<Dispatcher> dispatcher;
    // Each call takes a fresh id, which is how its reply is told apart from earlier ones kept by
    // the frontend.
    std::uint64_t next_id = 1;

    // The workspace store has to be managed before the next two calls, which fetch it back through
    // app.state. The command table is filled before it is moved into the dispatcher.
    CommandsFixture() {
        app.manage(std::make_shared<storage::WorkspaceStore>(storage::WorkspaceStoreTiming{}, &vault));
        storage::workspace_change_events(app, *app.state<storage::WorkspaceStore>());
        storage::workspace_store_path_init(*app.state<storage::WorkspaceStore>(), nullptr);
        app.manage(std::make_shared<storage::BoardStore>());
        storage::board_store_load(app);
        CommandTable table;
        table.add(storage::storage_commands());
        dispatcher = std::make_unique<Dispatcher>(std::move(table), app, 2);
    }

    // Waits for the reply before returning, so the calls of a test run strictly one after another
    // and each sees the effects of the one before.
    Reply call(std::string name, json args = json::object()) {
        const auto id = next_id++;
        dispatch_call(*dispatcher, Request{std::move(name), Payload(std::move(args)), Responder(frontend, {1, id})});
        return frontend.wait_reply(id);
    }
    std::filesystem::path data() const { return home.data() / "com.kestrova.workspace"; }
};

TEST(StorageCommands, SaveLoadAndHistory) {
    CommandsFixture f;
    const json first = json::parse(f.call("workspaces_load").text);
    // The revision is compared with itself, which leaves the starting number open. Every later
    // check is relative to it.
    EXPECT_EQ(first, (json{{"state", nullptr}, {"recovered", false}, {"revision", first["revision"]}}));
    const std::uint64_t revision = first["revision"];
    EXPECT_EQ(json::parse(f.call("workspaces_save", {{"snapshot", snapshot(1, 1)}, {"revision", revision}}).text),
              (json{{"revision", revision + 1}}));
    EXPECT_EQ(json::parse(f.call("workspaces_save", {{"snapshot", snapshot(1, 2)}, {"revision", revision + 1}}).text),
              (json{{"revision", revision + 2}}));
    EXPECT_EQ(read_file(f.data() / "workspaces.json"), compact(snapshot(1, 2)));
    // The backup holds the state that the latest save replaced, one step behind the main file.
    EXPECT_EQ(read_file(f.data() / "workspaces.backup.json"), compact(snapshot(1, 1)));

    const Reply loaded = f.call("workspaces_load");
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(json::parse(loaded.text),
              (json{{"state", snapshot(1, 2)}, {"recovered", false}, {"revision", revision + 2}}));

    const json history = json::parse(f.call("workspaces_history").text);
    // Two saves leave one history entry: the first had no earlier state to keep, and the second
    // put snapshot(1, 1) aside.
    ASSERT_EQ(history.size(), 1u);
    const Reply copy = f.call("workspaces_history_read", {{"id", history[0]["id"]}});
    EXPECT_EQ(json::parse(copy.text), (json{{"state", snapshot(1, 1)}}));
    EXPECT_EQ(f.call("workspaces_history_read", {{"id", "x"}}).text, "Cópia inválida.");
    EXPECT_EQ(f.call("workspaces_history_clear").text, "1");
    EXPECT_EQ(f.call("workspaces_history").text, "[]");
}

// Two pages on one program: every page hears of the save that landed, and
// the page that missed it is told its save is stale instead of an error.
TEST(StorageCommands, ALandedSaveIsHeardAndAStaleOneIsAnAnswer) {
    CommandsFixture f;
    const std::uint64_t loaded = json::parse(f.call("workspaces_load").text)["revision"];
    EXPECT_EQ(f.call("workspaces_save", {{"snapshot", snapshot(1, 2)}, {"revision", loaded}}).text,
              (json{{"revision", loaded + 1}}).dump());
    // This save still names the revision from the load although the store has moved on by one. The
    // reply gives the store's current revision, so the page learns where it stands.
    const Reply stale = f.call("workspaces_save", {{"snapshot", snapshot(1, 1)}, {"revision", loaded}});
    EXPECT_TRUE(stale.ok);
    EXPECT_EQ(stale.text, (json{{"revision", loaded + 1}, {"stale", true}}).dump());
    using Events = std::vector<std::pair<std::string, std::string>>;
    // A single event after two calls: the stale save announced nothing.
    EXPECT_EQ(f.frontend.events(), (Events{{"kestrova-workspaces", json{{"revision", loaded + 1}}.dump()}}));
    EXPECT_EQ(read_file(f.data() / "workspaces.json"), compact(snapshot(1, 2)));
}

// A page that goes sends its last change after its earlier save, still
// unanswered, made from that save's base: it lands only where that save is
// what the store holds last, never over another page's save.
TEST(StorageCommands, ASaveAfterAnUnansweredOneLandsOnlyOnThatSave) {
    struct Row {
        const char* name;
        const char* other_page;  // a save of another page between the two, if any
        const char* after;
        bool lands;
    };
    // The leaving save always names the loaded revision, which is outdated by then, so only its
    // after value can let it land. In the first row the store's last save is tagged p1 and after
    // is p1, so snapshot(1, 4) is written. In the second, p2 has landed since, so p1 no longer
    // matches and snapshot(1, 3) stays.
    const Row rows[] = {
        {"right after the save it follows", nullptr, "p1", true},
        {"after the save of another page", "p2", "p1", false},
        {"after a save it does not follow", nullptr, "p9", false},
        {"with no save to follow", nullptr, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommandsFixture f;
        const std::uint64_t loaded = json::parse(f.call("workspaces_load").text)["revision"];
        ASSERT_EQ(f.call("workspaces_save", {{"snapshot", snapshot(1, 2)}, {"revision", loaded}, {"tag", "p1"}}).text,
                  (json{{"revision", loaded + 1}}).dump());
        // The other page saves from loaded + 1, the correct base, so its save lands in the
        // ordinary way and becomes the last one held.
        if (row.other_page)
            ASSERT_EQ(f.call("workspaces_save",
                             {{"snapshot", snapshot(1, 3)}, {"revision", loaded + 1}, {"tag", row.other_page}})
                          .text,
                      (json{{"revision", loaded + 2}}).dump());
        const json last = row.other_page ? snapshot(1, 3) : snapshot(1, 2);
        const Reply leaving =
            f.call("workspaces_save",
                   {{"snapshot", snapshot(1, 4)}, {"revision", loaded}, {"tag", "p1b"}, {"after", row.after}});
        ASSERT_TRUE(leaving.ok) << leaving.text;
        // Both outcomes are successful replies; the stale key is the only thing in them that
        // separates a refused save from a landed one.
        EXPECT_EQ(json::parse(leaving.text).contains("stale"), !row.lands) << leaving.text;
        EXPECT_EQ(read_file(f.data() / "workspaces.json"), compact(row.lands ? snapshot(1, 4) : last));
    }
}

// A save that replaced what another page typed says so to every page, once
// it landed; a stale one says nothing.
TEST(StorageCommands, ALandedSaveRelaysTheMarksOfWhatItReplaced) {
    CommandsFixture f;
    const std::uint64_t loaded = json::parse(f.call("workspaces_load").text)["revision"];
    // The second mark is 65 characters long and is left out of the event, while the 16-character
    // one is passed on. An unacceptable mark does not make the save fail.
    const json marks = json::array({"0123456789abcdef", std::string(65, 'a')});
    EXPECT_TRUE(
        f.call("workspaces_save", {{"snapshot", snapshot(1, 2)}, {"revision", loaded}, {"replaced", marks}}).ok);
    // The base is outdated now, yet the reply is still ok, so only the event list below can show
    // that these marks were not relayed.
    EXPECT_TRUE(
        f.call("workspaces_save", {{"snapshot", snapshot(1, 1)}, {"revision", loaded}, {"replaced", marks}}).ok);
    using Events = std::vector<std::pair<std::string, std::string>>;
    // The landed save sends two events in a fixed order, first the plain revision and then the
    // same revision with the replaced marks.
    EXPECT_EQ(f.frontend.events(),
              (Events{{"kestrova-workspaces", json{{"revision", loaded + 1}}.dump()},
                      {"kestrova-workspaces",
                       json{{"revision", loaded + 1}, {"replaced", json::array({"0123456789abcdef"})}}.dump()}}));
}

TEST(StorageCommands, FailuresAreTheirSentences) {
    CommandsFixture f;
    const std::uint64_t revision = f.app.state<storage::WorkspaceStore>()->revision();
    // An invalid snapshot is a failed reply, unlike a stale save, which is ok with a flag.
    const Reply bad = f.call("workspaces_save", {{"snapshot", json{{"version", 2}}}, {"revision", revision}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.text, "Formato de workspaces inválido.");
    // With both arguments absent the snapshot is the one reported; the missing revision is named
    // only once a snapshot is given.
    EXPECT_EQ(f.call("workspaces_save", json::object()).text,
              "invalid args `snapshot` for command `workspaces_save`: command workspaces_save missing required key "
              "snapshot");
    EXPECT_EQ(f.call("workspaces_save", {{"snapshot", snapshot()}}).text,
              "invalid args `revision` for command `workspaces_save`: command workspaces_save missing required key "
              "revision");

    // The file is broken behind the store's back. No save has landed in this test, so there is no
    // backup to recover from and the load has to fail.
    storage::testing::write_file(f.data() / "workspaces.json", "{");
    EXPECT_EQ(f.call("workspaces_load").text,
              "Não foi possível ler os workspaces salvos nem o backup. Os arquivos foram preservados; o salvamento "
              "está bloqueado para evitar perda de dados.");
    // A valid snapshot is refused as well after the failed load, so the unreadable file keeps its
    // exact bytes.
    EXPECT_FALSE(f.call("workspaces_save", {{"snapshot", snapshot()}, {"revision", revision}}).ok);
    EXPECT_EQ(read_file(f.data() / "workspaces.json"), "{");

    // Export and import refusals that come before the vault is needed.
    const auto out = f.home.root() / "out.kestrova";
    EXPECT_EQ(f.call("workspaces_export", {{"path", out.string()}, {"workspaces", json::array()}}).text,
              "Nenhum workspace para exportar.");
    // The refusal comes before the target is opened, so no empty export file is left behind.
    EXPECT_FALSE(std::filesystem::exists(out));
    // This is valid JSON, so the refusal is about the content not being an export rather than
    // about parsing.
    storage::testing::write_file(out, "{}");
    EXPECT_EQ(f.call("workspaces_import", {{"path", out.string()}}).text,
              "Este arquivo não é uma exportação de workspaces do Kestrova.");
    EXPECT_EQ(f.call("workspaces_import", {{"path", 5}}).text,
              "invalid args `path` for command `workspaces_import`: invalid type: integer `5`, expected a string");
}

TEST(StorageCommands, BoardCommandsAndTheirEvent) {
    CommandsFixture f;
    // board_find answers null for a workspace without a board, whereas board_get answers with a
    // board that already has columns. Neither of them sends an event.
    EXPECT_EQ(f.call("board_find", {{"workspace", "w"}}).text, "null");
    const json board = json::parse(f.call("board_get", {{"workspace", "w"}}).text);
    EXPECT_EQ(board.begin().key(), "cards");  // parsed objects sort; the text order is checked below
    EXPECT_TRUE(f.call("board_get", {{"workspace", "w"}}).text.starts_with(R"({"columns":[)"));
    EXPECT_TRUE(f.frontend.events().empty());

    // The column id comes from the board_get reply, so the update works only if that board was
    // kept between the two calls.
    const json action{{"type", "createCard"}, {"column", board["columns"][0]["id"]}, {"card", {{"title", "T"}}}};
    const Reply updated = f.call("board_update", {{"workspace", "w"}, {"action", action}});
    ASSERT_TRUE(updated.ok) << updated.text;
    EXPECT_EQ(json::parse(updated.text)["cards"][0]["title"], "T");
    EXPECT_EQ(f.call("board_find", {{"workspace", "w"}}).text, f.call("board_get", {{"workspace", "w"}}).text);
    const auto events = f.frontend.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "kestrova-board");
    EXPECT_EQ(json::parse(events[0].second), (json{{"board", json::parse(updated.text)}, {"workspace", "w"}}));
    // Inside the event the board's keys are in sorted order, cards before columns, while the
    // board_get reply starts with columns. Comparing parsed objects would hide the difference,
    // hence the check on raw text.
    EXPECT_TRUE(events[0].second.starts_with(R"({"board":{"cards":)"));

    EXPECT_EQ(f.call("board_update", {{"workspace", " "}, {"action", action}}).text, "Workspace inválido.");
    EXPECT_EQ(f.call("board_remove", {{"workspace", "w"}}).text, "null");
    // The count is still the one from the update: neither the refused update nor the removal sends
    // an event, while the import below does.
    EXPECT_EQ(f.frontend.events().size(), 1u);
    const json imported{{"columns", {{{"id", "c"}, {"name", "C"}}}}};
    EXPECT_EQ(f.call("board_import", {{"workspace", "w"}, {"board", imported}}).text, "null");
    EXPECT_EQ(f.frontend.events().size(), 2u);
    const json stored = json::parse(read_file(f.data() / "boards.json").value());
    // The imported column has no final key. The store adds it on the way in, and the board's sole
    // column ends up as the final one.
    EXPECT_EQ(stored["boards"]["w"]["columns"][0]["final"], true);
}

}  // namespace
}  // namespace kestrova::app
