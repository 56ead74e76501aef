/*
 * Checks when a save also puts a copy of the previous state into the history folder, which copies
 * pruning keeps, and how copies are listed, read and cleared. Time comes from the fixture's `now`,
 * so a test moves the clock by changing that field between saves. A copy is a file named after the
 * clock's value at the save that made it, which lets tests plant older copies directly. A save
 * copies what was stored before it, so on a fresh folder the first save has nothing to copy and
 * many tests save twice.
 */
#include <gtest/gtest.h>

#include "storage/storage_error.hpp"
#include "storage/workspace_history.hpp"
#include "storage/workspace_store.hpp"
#include "storage_fixture.hpp"

namespace kestrova::storage {
namespace {

using namespace testing;

// Milliseconds, the unit of the store's clock and of the copy ids.
constexpr std::uint64_t MINUTE = 60'000;
// Far above the small ids that the pruning tests plant, so a copy made at T0 is the newest there
// and the hourly wait since those copies is long over.
constexpr std::uint64_t T0 = 1'700'000'000'000;

// Member order matters: the paths derive from `dir`, and the store, declared last, is destroyed
// before the temporary folder is removed.
struct HistoryFixture {
    TempDir dir;
    fs::path data = dir / "data";
    fs::path main = data / "workspaces.json";
    fs::path history = data / "workspace-history";
    std::uint64_t now = T0;
    // The clock reads `now` through `this`, so a changed value counts from the next save on, and
    // the fixture must stay where it was built.
    WorkspaceStore store{WorkspaceStoreTiming{[this] { return now; }, 2, std::chrono::milliseconds(1)}};

    HistoryFixture() { store.set_path(main); }

    std::set<std::string> copies() { return names_in(history); }
    // Plants a copy as an earlier run would have left it. The bytes are not checked, so corrupt
    // copies can be planted too.
    void put_copy(std::uint64_t id, const std::string& bytes) {
        write_file(history / ("workspaces-" + std::to_string(id) + ".json"), bytes);
    }
};

std::string copy_name(std::uint64_t id) { return "workspaces-" + std::to_string(id) + ".json"; }

TEST(WorkspaceHistory, FirstSaveCopiesNothingAndTheNextCopiesThePreviousState) {
    HistoryFixture f;
    save_current(f.store, snapshot(1, 1));
    EXPECT_EQ(f.copies(), std::set<std::string>{});
    // The folder is empty: the time since the last copy counts from 0.
    f.now += 1;
    save_current(f.store, snapshot(1, 2));
    // The name carries the time of the second save, while the content is the state the first one
    // stored.
    EXPECT_EQ(f.copies(), std::set<std::string>{copy_name(T0 + 1)});
    EXPECT_EQ(read_file(f.history / copy_name(T0 + 1)), compact(snapshot(1, 1)));
    // Folder and copies are open to their owner only, like the main file.
    EXPECT_EQ(mode_of(f.history), 0700u);
    EXPECT_EQ(mode_of(f.history / copy_name(T0 + 1)), 0600u);
}

TEST(WorkspaceHistory, CopiesAtMostHourlyWhileNothingShrinks) {
    HistoryFixture f;
    save_current(f.store, snapshot(1, 1));
    save_current(f.store, snapshot(1, 1));  // copy at T0
    ASSERT_EQ(f.copies().size(), 1u);
    f.now = T0 + 59 * MINUTE;
    save_current(f.store, snapshot(1, 2));  // grows: no copy
    EXPECT_EQ(f.copies().size(), 1u);
    // Exactly 60 minutes is enough; the 59 above are not.
    f.now = T0 + 60 * MINUTE;
    save_current(f.store, snapshot(1, 2));
    EXPECT_EQ(f.copies(), (std::set<std::string>{copy_name(T0), copy_name(T0 + 60 * MINUTE)}));
    // The save at 59 minutes did reach the main file, so this copy holds its two nodes although
    // that save made no copy.
    EXPECT_EQ(read_file(f.history / copy_name(T0 + 60 * MINUTE)), compact(snapshot(1, 2)));
}

TEST(WorkspaceHistory, AShrinkCopiesAtOnce) {
    struct Case {
        const char* label;
        json next;
    };
    // Each row lowers one count and leaves the others alone, starting from 2 workspaces, 6 nodes
    // and 2 edges. The last row packs all 6 nodes and 2 edges into one workspace, so only the
    // number of workspaces falls.
    const Case cases[] = {
        {"one node fewer",
         [] {
             json s = snapshot(2, 3, 1);
             s["workspaces"][1]["nodes"].erase(2);
             return s;
         }()},
        {"one edge fewer",
         [] {
             json s = snapshot(2, 3, 1);
             s["workspaces"][1]["edges"] = json::array();
             return s;
         }()},
        {"one workspace fewer", snapshot(1, 6, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HistoryFixture f;
        save_current(f.store, snapshot(2, 3, 1));
        save_current(f.store, snapshot(2, 3, 1));  // copy at T0
        // One minute after the last copy the hourly rule cannot be what makes the next one.
        f.now = T0 + MINUTE;
        save_current(f.store, c.next);
        EXPECT_EQ(f.copies(), (std::set<std::string>{copy_name(T0), copy_name(T0 + MINUTE)}));
        // The copy holds the fuller state, the one the shrinking save replaced.
        EXPECT_EQ(read_file(f.history / copy_name(T0 + MINUTE)), compact(snapshot(2, 3, 1)));
    }
}

TEST(WorkspaceHistory, AClockMovedBackTakesNoTimedCopiesButShrinksStillCopy) {
    HistoryFixture f;
    f.put_copy(T0, compact(snapshot(1, 1)));
    // Ten hours before the only copy. The times are unsigned, so a plain subtraction would wrap to
    // a huge number and look like more than an hour.
    f.now = T0 - 10 * 60 * MINUTE;
    save_current(f.store, snapshot(1, 2));
    save_current(f.store, snapshot(1, 3));
    EXPECT_EQ(f.copies().size(), 1u);
    save_current(f.store, snapshot(1, 2));  // shrinks
    // The shrink copy is named by the clock as it stands, so it sorts as older than the one at T0.
    EXPECT_EQ(f.copies(), (std::set<std::string>{copy_name(T0), copy_name(T0 - 10 * 60 * MINUTE)}));
}

TEST(WorkspaceHistory, TheFirstSaveAfterStartComparesWithTheNewestCopyOnDisk) {
    HistoryFixture f;
    f.put_copy(T0 - 30 * MINUTE, compact(snapshot(1, 1)));
    save_current(f.store, snapshot(1, 1));
    // This store has made no copy itself, so only the planted one, 30 minutes old, can hold this
    // save back.
    save_current(f.store, snapshot(1, 1));
    EXPECT_EQ(f.copies().size(), 1u);
}

TEST(WorkspaceHistory, PruningKeepsTheFiveNewestAndTheRichest) {
    HistoryFixture f;
    // The oldest copy has the most nodes.
    f.put_copy(1000, compact(snapshot(1, 9)));
    // Five more, which makes six planted copies.
    for (std::uint64_t id = 2000; id <= 6000; id += 1000) f.put_copy(id, compact(snapshot(1, 1)));
    save_current(f.store, snapshot(1, 1));
    save_current(f.store, snapshot(1, 1));  // the seventh copy
    // The five newest are 3000 to 6000 and T0. The copy 1000 stays as a sixth for its 9 nodes, and
    // 2000, neither new nor rich enough, goes.
    EXPECT_EQ(f.copies(), (std::set<std::string>{copy_name(1000), copy_name(3000), copy_name(4000), copy_name(5000),
                                                 copy_name(6000), copy_name(T0)}));
}

TEST(WorkspaceHistory, PruningPrefersTheNewerOfTwoEquallyRichCopies) {
    HistoryFixture f;
    f.put_copy(1000, compact(snapshot(2, 4, 1)));
    f.put_copy(2000, compact(snapshot(2, 4, 1)));
    // Fewer nodes lose even with more workspaces.
    f.put_copy(2500, compact(snapshot(7, 1, 0)));
    // With the copy at T0 these four fill the five newest places, so the three older ones compete
    // for the place of the richest.
    for (std::uint64_t id = 3000; id <= 6000; id += 1000) f.put_copy(id, compact(snapshot(1, 1)));
    save_current(f.store, snapshot(1, 1));
    save_current(f.store, snapshot(1, 1));
    // Copies 1000 and 2000 both have 2 * 4 = 8 nodes and the newer stays; 2500 has 7 * 1 = 7 nodes
    // and loses in spite of its 7 workspaces.
    EXPECT_EQ(f.copies(), (std::set<std::string>{copy_name(2000), copy_name(3000), copy_name(4000), copy_name(5000),
                                                 copy_name(6000), copy_name(T0)}));
}

TEST(WorkspaceHistory, ACorruptCopyIsSkippedNeverRichestAndPrunedWhenOld) {
    HistoryFixture f;
    f.put_copy(1000, "{corrupt");
    // Readable JSON, but the format check refuses an empty workspace list, so it counts as
    // unusable like the corrupt ones.
    f.put_copy(1500, R"({"version":1,"global":"","workspaces":[]})");
    for (std::uint64_t id = 2000; id <= 5000; id += 1000) f.put_copy(id, compact(snapshot(1, 1)));
    f.put_copy(5500, "{also corrupt but new");
    // Seven files are there, but only 2000 to 5000 can be read.
    EXPECT_EQ(workspaces_history(f.store).size(), 4u);
    save_current(f.store, snapshot(1, 1));
    save_current(f.store, snapshot(1, 1));
    // The newest five, one of them corrupt; the richest (the newest, on a tie) is among them.
    EXPECT_EQ(f.copies(), (std::set<std::string>{copy_name(3000), copy_name(4000), copy_name(5000), copy_name(5500),
                                                 copy_name(T0)}));
}

TEST(WorkspaceHistory, NamesOutsideThePatternAreNeverListedPrunedOrDeleted) {
    HistoryFixture f;
    // Each name misses the pattern in its own way: letters, no digits, a sign, another prefix, a
    // suffix, or a number above the largest 64-bit value.
    const std::set<std::string> strangers{"workspaces-abc.json",  "workspaces-.json",
                                          "workspaces-12x.json",  "workspaces--5.json",
                                          "other.json",           "workspaces-99999999999999999999.json",
                                          "workspaces-7.json.bak"};
    // With 50 nodes each, any of these would win as the richest if pruning looked at them.
    for (const auto& name : strangers) write_file(f.history / name, compact(snapshot(1, 50)));
    for (std::uint64_t id = 1000; id <= 7000; id += 1000) f.put_copy(id, compact(snapshot(1, 1)));
    EXPECT_EQ(workspaces_history(f.store).size(), 7u);
    save_current(f.store, snapshot(1, 1));
    save_current(f.store, snapshot(1, 1));
    for (const auto& name : strangers) EXPECT_TRUE(f.copies().contains(name)) << name;
    // Seven planted copies and the one at T0 make eight, pruned to five; the richest adds no
    // sixth, since on equal counts it is the newest.
    EXPECT_EQ(f.copies().size(), strangers.size() + 5);
    EXPECT_EQ(workspaces_history_clear(f.store), 5u);
    EXPECT_EQ(f.copies(), strangers);
}

TEST(WorkspaceHistoryIds, StandardUnsignedParse) {
    EXPECT_EQ(parse_copy_id("0"), 0u);
    EXPECT_EQ(parse_copy_id("+7"), 7u);
    EXPECT_EQ(parse_copy_id("18446744073709551615"), UINT64_MAX);
    // One above the largest value is refused; it must not wrap round to 0.
    EXPECT_EQ(parse_copy_id("18446744073709551616"), std::nullopt);
    EXPECT_EQ(parse_copy_id(""), std::nullopt);
    EXPECT_EQ(parse_copy_id("+"), std::nullopt);
    EXPECT_EQ(parse_copy_id("-1"), std::nullopt);
    // The whole text has to be the number, so a trailing space is refused.
    EXPECT_EQ(parse_copy_id("1 "), std::nullopt);
    EXPECT_EQ(parse_copy_id("++1"), std::nullopt);
}

TEST(WorkspaceHistory, ListsNewestFirstWithNamesAndNodeCounts) {
    HistoryFixture f;
    EXPECT_EQ(workspaces_history(f.store), json::array());  // no folder yet
    json two = snapshot(2, 3);
    // One workspace loses its nodes, which shows that the list counts nodes per workspace and
    // keeps an empty one.
    two["workspaces"][1]["nodes"] = json::array();
    f.put_copy(20, compact(two));
    f.put_copy(10, compact(snapshot(1, 1)));
    const json expected = json::parse(R"([
        {"id":"20","savedAt":20,"workspaces":[{"name":"Projeto w0","nodes":3},{"name":"Projeto w1","nodes":0}]},
        {"id":"10","savedAt":10,"workspaces":[{"name":"Projeto w0","nodes":1}]}])");
    EXPECT_EQ(workspaces_history(f.store), expected);
    // Equal json values may still be written differently, 20 and 20.0 for instance. The text shows
    // that the id is a string and savedAt a plain integer.
    EXPECT_EQ(workspaces_history(f.store).dump().substr(0, 30), R"([{"id":"20","savedAt":20,"work)");
}

TEST(WorkspaceHistory, ReadingOneCopy) {
    HistoryFixture f;
    f.put_copy(42, compact(snapshot(1, 2)));
    f.put_copy(43, "{");
    f.put_copy(44, R"({"version":1})");
    EXPECT_EQ(workspaces_history_read(f.store, "42"), (json{{"state", snapshot(1, 2)}}));
    // The id is parsed before the file name is made from it, so "+42" finds the same file as "42".
    EXPECT_EQ(workspaces_history_read(f.store, "+42"), (json{{"state", snapshot(1, 2)}}));
    for (const char* bad : {"", "-", "-42", "4a", "abc", "99999999999999999999"})
        EXPECT_EQ(error_of([&] { workspaces_history_read(f.store, bad); }), "Cópia inválida.") << bad;
    // A well-formed id without a file gets an error of its own, apart from the ids that do not
    // parse.
    EXPECT_EQ(error_of([&] { workspaces_history_read(f.store, "41"); }), "Cópia não encontrada.");
    EXPECT_EQ(error_of([&] { workspaces_history_read(f.store, "43"); }),
              "EOF while parsing an object at line 1 column 1");
    EXPECT_EQ(error_of([&] { workspaces_history_read(f.store, "44"); }), "Formato de workspaces inválido.");
}

TEST(WorkspaceHistory, ClearDeletesAllAndRestartsTheHourlyWait) {
    {
        HistoryFixture empty;
        EXPECT_EQ(workspaces_history_clear(empty.store), 0u);  // a missing folder
        save_current(empty.store, snapshot());
        // No copy exists, which by itself would let this save copy at once. The clear restarted
        // the wait at T0, even though it had nothing to delete, so 59 minutes are too few.
        empty.now += 59 * MINUTE;
        save_current(empty.store, snapshot());
        EXPECT_EQ(empty.copies(), std::set<std::string>{});
        empty.now += MINUTE;
        save_current(empty.store, snapshot());
        EXPECT_EQ(empty.copies().size(), 1u);
    }
    HistoryFixture f;
    save_current(f.store, snapshot(1, 1));
    save_current(f.store, snapshot(1, 1));  // copy at T0
    f.put_copy(5, compact(snapshot()));
    // Two hours after the last copy a save would be due; the clear starts the wait again from
    // here.
    f.now = T0 + 2 * 60 * MINUTE;
    EXPECT_EQ(workspaces_history_clear(f.store), 2u);
    EXPECT_EQ(f.copies(), std::set<std::string>{});
    f.now += 59 * MINUTE;
    // The same snapshot as before, so that no shrink can cause a copy and only the wait is tested.
    save_current(f.store, snapshot(1, 1));
    EXPECT_EQ(f.copies(), std::set<std::string>{});
    f.now += MINUTE;
    save_current(f.store, snapshot(1, 1));
    EXPECT_EQ(f.copies().size(), 1u);
}

TEST(WorkspaceHistory, ClearStopsAtTheFirstFailedDeletion) {
    HistoryFixture f;
    f.put_copy(1, compact(snapshot()));
    write_file(f.history / copy_name(5) / "inside", "x");  // cannot be deleted as a file
    f.put_copy(9, compact(snapshot()));
    EXPECT_EQ(error_of([&] { workspaces_history_clear(f.store); }),
              "Não foi possível apagar a cópia " + (f.history / copy_name(5)).string() + ": Is a directory");
    // Deletion runs from the oldest: 1 is already gone, 5 fails, and 9 is not reached.
    EXPECT_EQ(f.copies(), (std::set<std::string>{copy_name(5), copy_name(9)}));
}

TEST(WorkspaceHistory, CommandsNeedTheDataFolder) {
    HistoryFixture f;
    // This store is never given a path, and its short wait lets the commands give up quickly.
    WorkspaceStore waiting(WorkspaceStoreTiming{nullptr, 1, std::chrono::milliseconds(1)});
    const std::string not_ready = "A pasta de dados do app ainda não está pronta. Tente novamente.";
    EXPECT_EQ(error_of([&] { workspaces_history(waiting); }), not_ready);
    EXPECT_EQ(error_of([&] { workspaces_history_read(waiting, "1"); }), not_ready);
    EXPECT_EQ(error_of([&] { workspaces_history_clear(waiting); }), not_ready);
    WorkspaceStore bare;
    // A bare file name has no parent folder, so there is no place for the history beside it.
    bare.set_path("workspaces.json");
    EXPECT_EQ(error_of([&] { workspaces_history(bare); }), "Pasta de dados inválida.");
}

}  // namespace
}  // namespace kestrova::storage
