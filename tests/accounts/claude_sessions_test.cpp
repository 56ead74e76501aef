// Gathering a Claude Code instance's conversations from its other account
// folders into the current one, on temporary folders.
#include "accounts/claude_sessions.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/platform/temp_home.hpp"
#include "tests/support/file_text.hpp"

namespace kestrova::accounts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks how a working folder becomes a project folder name, which texts count as conversation
// ids, and how conversations are gathered from several account folders into the current one. The
// gathering tests lay out files under an account's "projects" folder and the slug, call gather()
// with the sources and the current folder, then compare the returned count with what lies on disk.
// The three ids are different spellings of a UUID, so file names without hyphens and with braces
// are covered too. Modification times decide whether a conversation that already exists is
// replaced.
const std::string kId1 = "0f1e2d3c-4b5a-6978-8a9b-acbdcedf0011";
const std::string kId2 = "0F1E2D3C4B5A69788A9BACBDCEDF0022";
const std::string kId3 = "{0f1e2d3c-4b5a-6978-8a9b-acbdcedf0033}";
const std::string kCwd = "/home/ana/meu app";
const std::string kSlug = "-home-ana-meu-app";

using test_support::read_text;
using test_support::write_text;

// The time is set after the text, because writing the file moves its modification time to the
// present.
void write_dated(const fs::path& file, const std::string& text, fs::file_time_type time) {
    write_text(file, text);
    fs::last_write_time(file, time);
}

TEST(ClaudeProjectSlug, IsClaudeCodesOwnNameOfTheFolder) {
    EXPECT_EQ(claude_project_slug(kCwd), kSlug);
    // One "-" per UTF-16 unit: "ç" and "ã" are one each, the emoji two.
    EXPECT_EQ(claude_project_slug("/tmp/ção😀"), "-tmp---o--");
    // 10 units for the prefix and 40 times the 7 units of "pasta-ç" make 290, long enough for the
    // name to be shortened.
    std::string long_folder = "/home/ana/";
    for (int i = 0; i < 40; ++i) long_folder += "pasta-ç";
    const std::string slug = claude_project_slug(long_folder);
    EXPECT_EQ(slug.size(), 207u);
    // The first 200 units are the prefix, 27 whole repeats (189) and one more "p", which gives the
    // "--p"; a "-" and six characters follow, 207 in all.
    EXPECT_TRUE(slug.ends_with("--p-m8xmtg")) << slug;
}

TEST(UuidText, TakesTheFourFormsInEitherCase) {
    // Any version digit: Codex names its threads with version-7 ids.
    for (const std::string& id : {kId1, kId2, kId3, "urn:uuid:" + kId1, "URN:UUID:" + kId1,
                                  std::string("019b1c2d-3e4f-7a8b-9c0d-1e2f3a4b5c6d")})
        EXPECT_TRUE(uuid_text(id)) << id;
    // Refused in turn: a plain word, 35 characters, 37 characters, a brace that is not closed, and
    // 32 valid digits followed by a letter that is not hexadecimal.
    for (const std::string& id : {std::string("notes"), kId1.substr(1), kId1 + "0", "{" + kId1, kId2 + "g"})
        EXPECT_FALSE(uuid_text(id)) << id;
}

// account() and project() only build paths and create nothing, so a test can also check that a
// gathering did not make a folder.
class ClaudeSessionsGather : public ::testing::Test {
protected:
    fs::path account(const std::string& name) const { return home_.root() / name; }
    fs::path project(const std::string& name, const std::string& slug = kSlug) const {
        return account(name) / "projects" / slug;
    }
    std::size_t gather(const std::vector<std::string>& folders, const std::string& current) {
        return claude_sessions_gather("claude", kCwd, folders, current);
    }

    TempHome home_;
    // The two times are an hour apart, so rounding by the file system cannot make them equal or
    // swap their order.
    const fs::file_time_type old_ = fs::file_time_type::clock::now() - 1h;
    const fs::file_time_type new_ = fs::file_time_type::clock::now();
};

TEST_F(ClaudeSessionsGather, AnotherToolOrNoFolderGathersNothing) {
    write_text(project("a") / (kId1 + ".jsonl"), "a");
    const std::vector<std::string> folders{account("a").string()};
    EXPECT_EQ(claude_sessions_gather("codex", kCwd, folders, account("b").string()), 0u);
    EXPECT_EQ(claude_sessions_gather("claude", "", folders, account("b").string()), 0u);
    // Gathering nothing also means not creating the current account's folder.
    EXPECT_FALSE(fs::exists(account("b")));
}

TEST_F(ClaudeSessionsGather, CopiesMissingAndOlderConversationsWithTheirCompanionFolders) {
    write_dated(project("a") / (kId1 + ".jsonl"), "novo 1", new_);
    write_dated(project("a") / (kId2 + ".jsonl"), "novo 2", new_);
    write_dated(project("a") / (kId3 + ".jsonl"), "igual 3", old_);
    write_text(project("a") / "notes.jsonl", "sem id");
    // The companion folder has the conversation's file name without ".jsonl", braces included.
    // "outra" matches no id, so it must stay behind.
    write_text(project("a") / kId3 / "tool-results" / "r.txt", "companheira");
    write_text(project("a") / "outra" / "x.txt", "fora");
    write_dated(project("cur") / (kId2 + ".jsonl"), "velho 2", old_);
    // Same time as the source but another text: if an equal time counted as newer, "igual 3" would
    // show up here.
    write_dated(project("cur") / (kId3 + ".jsonl"), "mesmo 3", old_);

    // Counts conversations, not files: the missing kId1 and the older kId2 make 2, while kId3's
    // companion folder is copied without adding to it.
    EXPECT_EQ(gather({account("a").string()}, account("cur").string()), 2u);
    EXPECT_EQ(read_text(project("cur") / (kId1 + ".jsonl")), "novo 1");
    EXPECT_EQ(read_text(project("cur") / (kId2 + ".jsonl")), "novo 2") << "an older copy is replaced";
    EXPECT_EQ(read_text(project("cur") / (kId3 + ".jsonl")), "mesmo 3") << "as recent: left alone";
    EXPECT_EQ(fs::last_write_time(project("cur") / (kId1 + ".jsonl")), new_) << "the copy keeps its time";
    EXPECT_EQ(read_text(project("cur") / kId3 / "tool-results" / "r.txt"), "companheira")
        << "the companion folder is copied even when its conversation was up to date";
    EXPECT_FALSE(fs::exists(project("cur") / "notes.jsonl"));
    EXPECT_FALSE(fs::exists(project("cur") / "outra"));
    // Looks at every depth, so a partial file left inside a companion folder would be found as
    // well.
    for (const auto& entry : fs::recursive_directory_iterator(account("cur")))
        EXPECT_FALSE(entry.path().string().ends_with("kestrova-partial")) << entry.path();

    EXPECT_EQ(gather({account("a").string()}, account("cur").string()), 0u) << "a second gathering copies nothing";
}

TEST_F(ClaudeSessionsGather, UsesTheCurrentProjectFolderWhateverTheCaseOfItsLetters) {
    write_text(project("a") / (kId1 + ".jsonl"), "1");
    fs::create_directories(project("cur", "-HOME-Ana-MEU-APP"));
    EXPECT_EQ(gather({account("a").string()}, account("cur").string()), 1u);
    EXPECT_TRUE(fs::exists(project("cur", "-HOME-Ana-MEU-APP") / (kId1 + ".jsonl")));
    // Tells the two spellings apart only on a file system that distinguishes case; there it proves
    // that no second project folder was made.
    EXPECT_FALSE(fs::exists(project("cur")));
}

TEST_F(ClaudeSessionsGather, HandlesEachDistinctFolderOnceAndNeverTheCurrentOne) {
    home_.set("CLAUDE_CONFIG_DIR", account("padrao").string());
    write_text(project("padrao") / (kId1 + ".jsonl"), "padrão");
    write_text(project("a") / (kId2 + ".jsonl"), "a");
    write_dated(project("cur") / (kId3 + ".jsonl"), "atual", old_);
    const std::string cur = account("cur").string();
    // Six entries but two sources: "cur" and "cur/../cur" are the current folder, the two empty
    // texts are one default folder, and "a" with or without the final slash is one folder. Each
    // source brings one conversation, hence 2.
    EXPECT_EQ(gather({cur, "", account("a").string(), account("a").string() + "/", cur + "/../cur", ""}, cur), 2u);
    EXPECT_EQ(read_text(project("cur") / (kId1 + ".jsonl")), "padrão") << "the empty text is the default folder";
    EXPECT_EQ(read_text(project("cur") / (kId3 + ".jsonl")), "atual");

    // The default folder as the current one.
    EXPECT_EQ(gather({account("a").string()}, ""), 1u);
    EXPECT_TRUE(fs::exists(project("padrao") / (kId2 + ".jsonl")));
}

// The source holds a link in place of a conversation, links inside a companion folder, and a FIFO.
// Opening a FIFO for reading normally blocks until a writer comes, so the file type has to be
// checked before the file is opened.
TEST_F(ClaudeSessionsGather, CopiesRegularFilesOnlyAndNeverThroughALink) {
    write_text(home_.root() / "segredo.txt", "segredo");
    write_text(home_.root() / "fora" / "x.txt", "fora");
    fs::create_directories(project("a"));
    fs::create_symlink(home_.root() / "segredo.txt", project("a") / (kId1 + ".jsonl"));
    fs::create_directories(project("a") / kId2);
    fs::create_symlink(home_.root() / "fora", project("a") / kId2 / "ligada");
    fs::create_symlink(home_.root() / "segredo.txt", project("a") / kId2 / "arquivo.txt");
    ::mkfifo((project("a") / (kId3 + ".jsonl")).c_str(), 0600);
    // The current project folder is a link elsewhere: nothing is written through it.
    fs::create_directories(account("cur") / "projects");
    fs::create_directories(home_.root() / "alvo");
    fs::create_symlink(home_.root() / "alvo", project("cur"));
    // A source project folder that is a link is not read.
    fs::create_directories(account("b") / "projects");
    fs::create_directories(home_.root() / "b-real");
    write_text(home_.root() / "b-real" / (kId1 + ".jsonl"), "b");
    fs::create_symlink(home_.root() / "b-real", project("b"));

    EXPECT_EQ(gather({account("a").string(), account("b").string()}, account("cur").string()), 0u);
    EXPECT_TRUE(fs::is_empty(home_.root() / "alvo"));
    EXPECT_TRUE(fs::is_symlink(project("cur")));

    // Removes the link itself, not its target. The first 0 could come from the refused destination
    // alone; with that out of the way, the second gathering tests the rules for the sources.
    fs::remove(project("cur"));
    EXPECT_EQ(gather({account("a").string(), account("b").string()}, account("cur").string()), 0u);
    EXPECT_FALSE(fs::exists(project("cur") / (kId1 + ".jsonl")));
    EXPECT_FALSE(fs::exists(project("cur") / kId2 / "ligada"));
    EXPECT_FALSE(fs::exists(project("cur") / kId2 / "arquivo.txt"));
}

}  // namespace
}  // namespace kestrova::accounts
