/*
 * Runs a BoardStore against real files in a temporary folder and checks both what the store
 * answers and what lies on disk afterwards. Apart from the case of a store that was not loaded, a
 * test builds a BoardFixture, puts the starting file in place if it needs one, calls load() and
 * then makes changes. Changes mostly go through add(), which reads the board first because the
 * action needs a column id from it. Refusals are compared as text, with an empty string for an
 * accepted change. The file is read back apart from the store, so memory and disk are checked
 * separately.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "base/record/record_io.hpp"
#include "records/board.hpp"
#include "storage/board_store.hpp"
#include "storage/boards_file.hpp"
#include "storage_fixture.hpp"
#include "tests/support/random_source_failing.hpp"
#include "tests/support/test_paths.hpp"

// The board store on real files: loading whatever "boards.json" holds, the
// file's exact bytes, saves that fail and changes that race.
namespace kestrova::storage {
namespace {

using namespace testing;
using records::Action;
using records::Board;

// Two parts joined: the prefix a failed board_update carries, and the reason saving is blocked.
// board_remove reports the same reason without the prefix, so its text is spelled out where it is
// tested.
constexpr const char* kBlocked =
    "Não foi possível salvar o quadro: Não foi possível ler os quadros salvos. O arquivo foi preservado e o "
    "salvamento está bloqueado para evitar perda de dados.";

// The order of the members matters: `data` is built from `dir` and `file` from `data`, and members
// are initialised in the order they are declared. The store comes last, so it is destroyed before
// the folder object.
struct BoardFixture {
    TempDir dir;
    fs::path data = dir / "data";
    fs::path file = data / "boards.json";
    BoardStore store;

    // Makes the folder but neither a file in it nor the load, so a test can still decide what
    // load() finds at `file`.
    BoardFixture() { fs::create_directories(data); }
    void load() { store.load(file, std::nullopt); }

    // The card goes into the first column of the board passed in, which must have at least one.
    // The action carries that column's id, so the board has to be the one the store holds for the
    // workspace.
    Action create(const std::string& title, const Board& board) {
        return Action{Action::CreateCard{board.columns[0].id, {title, {}, {}, {}}}};
    }
    // board_get runs inside error_of too, so a failing read comes back as text just like a refused
    // change. For a workspace not seen before, that read makes the default board whose first
    // column the card then names.
    std::string add(const std::string& workspace, const std::string& title) {
        return error_of([&] { board_update(store, workspace, create(title, board_get(store, workspace))); });
    }
};

// Holds the boards "w1" and "w2". Tests copy it into their own folder before loading, since an
// accepted change rewrites the file the store was loaded from.
fs::path golden() { return test_support::tests_dir() / "storage" / "goldens" / "boards.json"; }

// A set drops order and repeats: two cards titled "T" look like one here. Tests that must notice a
// card landing twice count the cards instead.
std::set<std::string> card_titles(const Board& board) {
    std::set<std::string> titles;
    for (const auto& c : board.cards) titles.insert(c.title);
    return titles;
}

TEST(BoardStore, UnavailableUntilLoaded) {
    BoardStore store;
    EXPECT_EQ(error_of([&] { board_get(store, "w"); }), kBoardNotReady);
    EXPECT_EQ(error_of([&] { board_find(store, "w"); }), kBoardNotReady);
    // The two calls that take a pointer do not report an error before the load: the prompt still
    // gets five columns, and the export gives nothing.
    EXPECT_EQ(board_columns_for_prompt(&store, "w").columns.size(), 5u);
    EXPECT_FALSE(board_export_value(&store, "w"));
}

TEST(BoardStore, LoadTable) {
    // `prepare` runs before the load and leaves boards.json in the state under test. Content that
    // reads but does not give valid boards is moved aside, so `file_stays` is false even where a
    // file was written.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;
        std::set<std::string> set_aside;  // names in the folder after the load, besides boards.json
        bool file_stays;
    };
    // The inner lambda copies `bytes`, because the parameter is gone by the time the case runs.
    const auto write = [](std::string bytes) { return [bytes](const fs::path& f) { write_file(f, bytes); }; };
    // Well formed except for the priority "urgent": one bad value in one card sets the whole file
    // aside.
    const std::string unknown_priority =
        R"({"boards":{"w":{"columns":[{"id":"c","name":"C","final":true}],"cards":[{"id":"k","title":"T","column":"c","priority":"urgent"}]}}})";
    const std::vector<Case> cases{
        {"missing", [](const fs::path&) {}, {}, false},
        {"empty object", write("{}"), {"boards.json.bak"}, false},
        {"array", write("[]"), {"boards.json.bak"}, false},
        {"version only", write(R"({"version": 1})"), {"boards.json.bak"}, false},
        {"syntax error", write("{\"boards\": {"), {"boards.json.bak"}, false},
        {"invalid UTF-8", write("{\"boards\": {\"w\xff\": 1}}"), {"boards.json.bak"}, false},
        {"unknown priority", write(unknown_priority), {"boards.json.bak"}, false},
        {"older copy kept",
         [](const fs::path& f) {
             // The backup name is already taken, so the broken file has to go under another name
             // and leave "older" as it is.
             write_file(f, "{");
             write_file(f.string() + ".bak", "older");
         },
         {"boards.json.bak", "boards.json.bak-1"},
         false},
    };
    for (const auto& c : cases) {
        // A fresh folder per case, as the backups and the file saved at the end would otherwise
        // show up in the next case's names.
        BoardFixture f;
        c.prepare(f.file);
        f.load();
        std::set<std::string> names;
        // What follows "boards.json.bak-" is not fixed by the test, so such a name is folded into
        // "-1" to compare with the table.
        for (const auto& name : names_in(f.data))
            if (name != "boards.json") names.insert(name.starts_with("boards.json.bak-") ? "boards.json.bak-1" : name);
        EXPECT_EQ(names, c.set_aside) << c.what;
        EXPECT_EQ(fs::exists(f.file), c.file_stays) << c.what;
        // The std::string makes this compare the characters; two const char* would compare
        // addresses.
        if (c.what == std::string("older copy kept")) {
            EXPECT_EQ(read_file(f.file.string() + ".bak"), "older");
        }
        // Every workspace starts with a default board and the next save writes a new file.
        EXPECT_TRUE(board_get(f.store, "w").cards.empty()) << c.what;
        EXPECT_EQ(f.add("w", "T"), "") << c.what;
        EXPECT_EQ(boards_file_read(f.file).state, BoardsFileState::ok) << c.what;
    }
}

TEST(BoardStore, AFileThatCannotBeReadBlocksSavingUntilItReadsAgain) {
    BoardFixture f;
    fs::copy_file(golden(), f.data / "good.json");
    // A directory at the file's path exists but cannot be read as a file, whatever rights the user
    // running the test has.
    fs::create_directory(f.file);
    f.load();
    EXPECT_EQ(f.add("w1", "T"), kBlocked);
    EXPECT_EQ(error_of([&] { board_remove(f.store, "w1"); }),
              "Não foi possível ler os quadros salvos. O arquivo foi preservado e o salvamento está bloqueado para "
              "evitar perda de dados.");
    EXPECT_TRUE(fs::is_directory(f.file));
    // Unlike broken content, something that cannot be read is not moved aside: no
    // "boards.json.bak" appears.
    EXPECT_EQ(names_in(f.data), (std::set<std::string>{"boards.json", "good.json"}));

    // Once the file reads, its boards come in before the change.
    fs::remove(f.file);
    // load() is not called again. The next change reads the file by itself, so the golden card of
    // "w1" must stand beside "Novo".
    fs::rename(f.data / "good.json", f.file);
    EXPECT_EQ(f.add("w1", "Novo"), "");
    EXPECT_EQ(card_titles(board_get(f.store, "w1")), (std::set<std::string>{"Revisar o código", "Novo"}));
}

TEST(BoardStore, TheFileIsWrittenInItsExactLayout) {
    BoardFixture f;
    fs::copy_file(golden(), f.file);
    f.load();
    const std::string bytes = *read_file(golden());
    // Reading and writing without a change must give back the same bytes, which fixes key order,
    // spacing and escapes at once.
    EXPECT_EQ(boards_file_text(boards_file_read(f.file).boards), bytes);
    // A change that is refused writes nothing; an accepted one rewrites it all.
    EXPECT_EQ(error_of([&] { board_update(f.store, "w2", Action{Action::DeleteCard{"x"}}); }), kNoCard);
    EXPECT_EQ(read_file(f.file), bytes);
    const Board w1 = board_get(f.store, "w1");
    std::string text;
    records::write_json(text, w1);
    EXPECT_TRUE(text.starts_with(R"({"columns":[{"id":"c1","name":"A fazer","final":false})")) << text;
    EXPECT_EQ(f.add("w3", "T"), "");
    const auto read = boards_file_read(f.file);
    EXPECT_EQ(read.boards.size(), 3u);
    // The new card and columns of "w3" have random ids, so the whole file has no fixed text to
    // compare. Writing just "w1" and "w2" from it must give the golden bytes, which proves that
    // adding a board left the other two as they were.
    EXPECT_EQ(boards_file_text({{"w1", read.boards.at("w1")}, {"w2", read.boards.at("w2")}}), bytes);
}

TEST(BoardStore, DefaultBoardsAndRemoval) {
    BoardFixture f;
    f.load();
    const Board first = board_get(f.store, "novo");
    // The default board is kept from the first read on: making a new one per read would give other
    // column ids, and an action built from an earlier read would name a column that is gone.
    EXPECT_EQ(board_get(f.store, "novo").columns[0].id, first.columns[0].id);
    // A blank workspace can be read but not changed: it shows five columns here, and the add below
    // is refused.
    EXPECT_EQ(board_get(f.store, "  ").columns.size(), 5u);
    EXPECT_FALSE(fs::exists(f.file));
    EXPECT_EQ(f.add(" \t", "T"), "Workspace inválido.");
    EXPECT_FALSE(board_export_value(&f.store, "outro"));
    EXPECT_EQ(f.add("w", "T"), "");
    // The save took every board read so far.
    EXPECT_EQ(boards_file_read(f.file).boards.count("novo"), 1u);
    ASSERT_TRUE(board_export_value(&f.store, "w"));
    EXPECT_EQ((*board_export_value(&f.store, "w"))["cards"][0]["title"], "T");

    // Removing a board that does not exist is no error; an exception here would fail the test.
    board_remove(f.store, "nada");
    board_remove(f.store, "novo");
    EXPECT_EQ(boards_file_read(f.file).boards.count("novo"), 0u);
    // After the removal the next read makes a new default board, so its column ids differ from
    // those of `first`.
    EXPECT_NE(board_get(f.store, "novo").columns[0].id, first.columns[0].id);
}

TEST(BoardStore, FindNeverInsertsABoard) {
    BoardFixture f;
    f.load();
    EXPECT_FALSE(board_find(f.store, "procurado"));
    EXPECT_FALSE(board_find(f.store, " "));
    // A save writes the boards read so far, so this one would reveal a board that the lookups
    // above had slipped into the store.
    EXPECT_EQ(f.add("w", "T"), "");
    const auto saved = boards_file_read(f.file).boards;
    EXPECT_EQ(saved.count("procurado"), 0u);
    EXPECT_EQ(saved.count(" "), 0u);
    EXPECT_FALSE(board_find(f.store, "procurado"));

    const auto found = board_find(f.store, "w");
    ASSERT_TRUE(found);
    std::string text, expected;
    records::write_json(text, *found);
    records::write_json(expected, board_get(f.store, "w"));
    EXPECT_EQ(text, expected);
}

TEST(BoardStore, ImportRepairsBeforeItReplaces) {
    BoardFixture f;
    f.load();
    // Both arguments are bad here and the missing columns are reported; the blank workspace comes
    // up once the board has columns.
    EXPECT_EQ(error_of([&] { board_import(f.store, " ", Board{}); }), "O quadro importado não tem colunas.");
    Board imported;
    // Neither column is final and the card names a column "gone". The import makes the last
    // column, "b", final and puts the card in the first, "a".
    imported.columns = {{"a", "A", false}, {"b", "B", false}};
    imported.cards.push_back({"k", "T", "", records::Priority::low, "gone", "", {}, 1, "", {}, {}});
    // The cost line at the end of the comment is cut on import, with the blank line before it,
    // leaving "feito".
    imported.cards[0].comments.push_back({"c", {"i", "N"}, "feito\n\nCusto: US$ 1,00", 2});
    EXPECT_EQ(error_of([&] { board_import(f.store, " ", imported); }), "Workspace inválido.");
    board_import(f.store, "w", imported);
    const Board stored = board_get(f.store, "w");
    EXPECT_EQ(stored.cards[0].column, "a");
    EXPECT_TRUE(stored.columns[1].final);
    EXPECT_EQ(stored.cards[0].comments[0].text, "feito");
}

TEST(BoardStore, AFailedSaveRollsBack) {
    BoardFixture f;
    // The folder "sub" does not exist yet; the first save has to create it.
    f.store.load(f.data / "sub" / "boards.json", std::nullopt);
    EXPECT_EQ(f.add("w", "Antes"), "");
    const Board before = board_get(f.store, "w");
    // A file where the data folder goes: even root cannot write beneath it.
    fs::rename(f.data / "sub", f.data / "moved");
    write_file(f.data / "sub", "x");
    const std::string failed = f.add("w", "Depois");
    EXPECT_TRUE(failed.starts_with("Não foi possível salvar o quadro: ")) << failed;
    // The failed change is taken back in memory as well, so the board shows "Antes" without
    // "Depois".
    EXPECT_EQ(card_titles(board_get(f.store, "w")), card_titles(before));
    // A removal that cannot be saved reports its error without the prefix of a change, yet the
    // board is gone from memory: the next read has no cards.
    const std::string removed = error_of([&] { board_remove(f.store, "w"); });
    EXPECT_FALSE(removed.empty());
    EXPECT_FALSE(removed.starts_with("Não foi possível salvar o quadro")) << removed;
    EXPECT_TRUE(board_get(f.store, "w").cards.empty());
}

TEST(BoardStore, ConcurrentChangesAllLand) {
    BoardFixture f;
    f.load();
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            // Odd threads write to "a" and even ones to "b": 3 threads of 15 cards make 45 per
            // board, 90 in the file. A first read can race too, and the threads must get the same
            // default board, since their actions carry its column id.
            for (int i = 0; i < 15; ++i) EXPECT_EQ(f.add(t % 2 ? "a" : "b", std::to_string(t * 100 + i)), "");
        });
    for (auto& t : threads) t.join();
    const auto read = boards_file_read(f.file);
    EXPECT_EQ(read.boards.at("a").cards.size() + read.boards.at("b").cards.size(), 90u);
    EXPECT_EQ(board_get(f.store, "a").cards.size(), 45u);
}

// Someone else wrote "boards.json" after the store read it: a change made
// here is made on top of what they wrote and writes none of it over. A file
// that is gone holds nothing to keep: the boards are written whole again.
TEST(BoardStore, ABoardChangedOnDiskByAnotherWriterIsNotOverwritten) {
    // `write` plays the other writer between two changes of the store under test. `earlier` is the
    // file as it was with "Antes" alone.
    struct Case {
        const char* label;
        std::function<void(BoardFixture&, const std::string& earlier)> write;
        std::set<std::string> w1, w2;  // the cards of both boards after a change here
    };
    const std::vector<Case> cases{
        {"another program changed two boards",
         [](BoardFixture& f, const std::string&) {
             // A second store on the same file, loaded after "Nosso" was saved, so its "w1" keeps
             // that card and gains "Deles".
             BoardStore other;
             other.load(f.file, std::nullopt);
             board_update(other, "w1", f.create("Deles", board_get(other, "w1")));
             board_update(other, "w2", f.create("Outro", board_get(other, "w2")));
         },
         {"Antes", "Nosso", "Deles", "Depois"},
         {"Outro"}},
        {"an earlier copy was put back by hand",
         [](BoardFixture& f, const std::string& earlier) { write_file(f.file, earlier); },
         {"Antes", "Depois"},
         {}},
        {"the file was removed",
         [](BoardFixture& f, const std::string&) { fs::remove(f.file); },
         {"Antes", "Nosso", "Depois"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BoardFixture f;
        f.load();
        EXPECT_EQ(f.add("w1", "Antes"), "");
        // Taken before "Nosso" is added. Putting these bytes back drops that card for good: the
        // file wins over memory, and the result is "Antes" and "Depois".
        const std::string earlier = *read_file(f.file);
        EXPECT_EQ(f.add("w1", "Nosso"), "");
        c.write(f, earlier);

        EXPECT_EQ(f.add("w1", "Depois"), "");
        const auto saved = boards_file_read(f.file).boards;
        EXPECT_EQ(card_titles(saved.at("w1")), c.w1);
        // "w2" is on disk just where the other writer made it; at() would throw for the other
        // cases, so a missing board counts as one without cards.
        EXPECT_EQ(saved.contains("w2") ? card_titles(saved.at("w2")) : std::set<std::string>{}, c.w2);
        EXPECT_EQ(card_titles(board_get(f.store, "w1")), c.w1);
    }
}

// At the program's end no board change is written any more.
TEST(BoardStore, AClosedStoreRefusesChanges) {
    BoardFixture f;
    f.load();
    EXPECT_EQ(f.add("w", "Antes"), "");
    const auto bytes = read_file(f.file);
    f.store.close();
    EXPECT_EQ(f.add("w", "Depois"), "Não foi possível salvar o quadro: O Kestrova está sendo encerrado.");
    EXPECT_EQ(error_of([&] { board_remove(f.store, "w"); }), "O Kestrova está sendo encerrado.");
    EXPECT_EQ(read_file(f.file), bytes);
}

// New columns, cards and comments take ids from the secure random source:
// its failure refuses the change and leaves the store usable.
TEST(BoardStore, AFailingRandomSourceRefusesAndPoisonsNothing) {
    BoardFixture f;
    f.load();
    // Read while ids can still be made, so that inside the block the new card's id is what fails
    // and not the default board's columns.
    const Board board = board_get(f.store, "w");
    {
        test_support::RandomSourceFailing failing;
        EXPECT_EQ(error_of([&] { board_update(f.store, "w", f.create("Durante", board)); }), kRandomFailed);
        // A first read makes the default board, whose columns need ids too.
        EXPECT_EQ(error_of([&] { board_get(f.store, "outro"); }), kRandomFailed);
    }
    EXPECT_EQ(f.add("w", "Depois"), "");
    // "Durante" must be absent: the refused change left no half-made card to be saved with the
    // next one.
    EXPECT_EQ(card_titles(board_get(f.store, "w")), std::set<std::string>{"Depois"});
}

}  // namespace
}  // namespace kestrova::storage
