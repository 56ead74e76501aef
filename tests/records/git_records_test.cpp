/*
 * Checks git records in both directions: JSON that is read into a record or refused with an exact
 * message, and records written out as exact text. Each read row names a reader, an input and the
 * one string it must give, which is the record's compact JSON on success and the error message on
 * failure. The write tests build records by hand and compare their compact text; the worktree
 * merge result goes through to_value instead, where keys come out sorted.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record/record_io.hpp"
#include "records/git_records.hpp"

#include "tests/records/read_outcome.hpp"

namespace kestrova::records {
namespace {

class GitReads : public ::testing::TestWithParam<TextReadRow> {};

// Success and failure share one string comparison, so a row that expects a message also fails if
// the reader accepts the input.
TEST_P(GitReads, GiveRecordOrMessage) {
    EXPECT_EQ(GetParam().read(GetParam().input), GetParam().expected) << GetParam().input;
}

// Plain function pointers let readers of different record types fit one field of TextReadRow.
// Messages expected from the read_value readers carry no position, while those from the read_text
// readers end in a line and column.
constexpr auto pr = &read_value<PrRequest>;
constexpr auto commits = &read_value<std::vector<CommitInput>>;
constexpr auto reply = &read_text<Reply>;
// Unlike CommitInput, which needs both of its fields, a raw commit may be {} or [] and then has
// every field empty.
constexpr auto raw_list = &read_text<std::vector<RawCommit>>;

// Records come as objects, with keys in any order, or as arrays in field order: ["T"] sets title
// and leaves the other four at their defaults, while six elements are too many. A default covers
// an absent key, but an explicit null for draft, files or commits is refused. Unknown keys such as
// why are skipped. Columns count from 1: in {"commits":null} the null fills columns 12 to 15 and
// 15 is reported, and a repeated commits is reported at 23, its closing quote.
INSTANTIATE_TEST_SUITE_P(
    Rows, GitReads,
    ::testing::Values(
        TextReadRow{"PrOnlyTitle", pr, R"({"title":"T"})",
                    R"({"title":"T","body":"","draft":false,"base":"","branch":""})"},
        TextReadRow{"PrEveryKey", pr, R"({"branch":"f","base":"main","draft":true,"body":"B","title":"T"})",
                    R"({"title":"T","body":"B","draft":true,"base":"main","branch":"f"})"},
        TextReadRow{"PrWithoutTitle", pr, R"({"body":"B"})", "missing field `title`"},
        TextReadRow{"PrDraftText", pr, R"({"title":"T","draft":"true"})",
                    "invalid type: string \"true\", expected a boolean"},
        TextReadRow{"PrDraftNull", pr, R"({"title":"T","draft":null})", "invalid type: null, expected a boolean"},
        TextReadRow{"PrEmptyArray", pr, "[]", "invalid length 0, expected struct PrRequest with 5 elements"},
        TextReadRow{"PrArrayOfOne", pr, R"(["T"])", R"({"title":"T","body":"","draft":false,"base":"","branch":""})"},
        TextReadRow{"PrArrayOfSix", pr, R"(["T","",false,"","","x"])",
                    "invalid length 6, expected fewer elements in array"},
        TextReadRow{"PrText", pr, R"("T")", "invalid type: string \"T\", expected struct PrRequest"},

        TextReadRow{"CommitsEmpty", commits, "[]", "[]"},
        TextReadRow{"CommitsTwo", commits, R"([{"message":"m","files":["a","b"]},["n",[]]])",
                    R"([{"message":"m","files":["a","b"]},{"message":"n","files":[]}])"},
        TextReadRow{"CommitsObject", commits, R"({"message":"m","files":[]})",
                    "invalid type: map, expected a sequence"},
        TextReadRow{"CommitWithoutFiles", commits, R"([{"message":"m"}])", "missing field `files`"},
        TextReadRow{"CommitFilesText", commits, R"([{"message":"m","files":"a"}])",
                    "invalid type: string \"a\", expected a sequence"},
        TextReadRow{"CommitEmptyArray", commits, "[[]]",
                    "invalid length 0, expected struct CommitInput with 2 elements"},
        TextReadRow{"CommitArrayOfOne", commits, R"([["m"]])",
                    "invalid length 1, expected struct CommitInput with 2 elements"},
        TextReadRow{"CommitNumber", commits, "[[\"m\",[]],3]",
                    "invalid type: integer `3`, expected struct CommitInput"},

        TextReadRow{"ReplyEmptyObject", reply, " {} \n", R"({"commits":[]})"},
        TextReadRow{"ReplyOneCommit", reply,
                    "{\n  \"commits\": [\n    {\"files\": [\"a.cpp\"], \"message\": \"fix: a\", \"why\": 1}\n  ]\n}",
                    R"({"commits":[{"message":"fix: a","summary":"","files":["a.cpp"]}]})"},
        TextReadRow{"ReplyCommitsTwice", reply, R"({"commits":[],"commits":[]})",
                    "duplicate field `commits` at line 1 column 23"},
        TextReadRow{"ReplyFilesNull", reply, "{\"commits\":[{\"files\":null}]}",
                    "invalid type: null, expected a sequence at line 1 column 25"},
        TextReadRow{"ReplyCommitsNull", reply, R"({"commits":null})",
                    "invalid type: null, expected a sequence at line 1 column 15"},
        TextReadRow{"ReplyTextAfter", reply, "{} done", "trailing characters at line 1 column 4"},
        TextReadRow{"ReplyTrailingComma", reply, "{\"commits\":[],}", "trailing comma at line 1 column 15"},
        TextReadRow{"ReplyArrayForm", reply, R"([[["m","s",[]]]])",
                    R"({"commits":[{"message":"m","summary":"s","files":[]}]})"},
        TextReadRow{"ReplyText", reply, R"("x")",
                    "invalid type: string \"x\", expected struct Reply at line 1 column 3"},

        TextReadRow{"RawEmpty", raw_list, "[{},[]]",
                    R"([{"message":"","summary":"","files":[]},{"message":"","summary":"","files":[]}])"},
        TextReadRow{"RawArrayOfFour", raw_list, R"([["m","s",[],1]])",
                    "invalid length 4, expected fewer elements in array at line 1 column 15"},
        TextReadRow{"RawNumber", raw_list, "[1]",
                    "invalid type: integer `1`, expected struct RawCommit at line 1 column 2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Members not set here keep their defaults, which the first check below sees as null, 0 and [].
// Each caller gets its own copy to change.
RepoStatus status_without_upstream() {
    RepoStatus status;
    status.root = "/r/app";
    status.name = "app";
    status.branch = "main";
    return status;
}

TEST(GitWrites, RepositoryAndPullRequestRecords) {
    EXPECT_EQ(
        compact(status_without_upstream()),
        R"({"root":"/r/app","name":"app","branch":"main","upstream":null,"ahead":0,"behind":0,"changes":0,"paths":[]})");
    RepoStatus tracked = status_without_upstream();
    tracked.upstream = "origin/main";
    // The largest 32-bit unsigned value, which a writer going through a signed 32-bit type would
    // print as -1.
    tracked.ahead = 4294967295U;
    tracked.paths = {"/r/app", "/r/app/web"};
    EXPECT_EQ(compact(std::vector<RepoStatus>{tracked}),
              R"([{"root":"/r/app","name":"app","branch":"main","upstream":"origin/main","ahead":4294967295,)"
              R"("behind":0,"changes":0,"paths":["/r/app","/r/app/web"]}])");

    const PullRequest open{12, "https://github.com/o/r/pull/12", "Título", "OPEN", true, {3, 1, 2}};
    EXPECT_EQ(compact(open), R"({"number":12,"url":"https://github.com/o/r/pull/12","title":"Título","state":"OPEN",)"
                             R"("draft":true,"checks":{"passed":3,"failed":1,"pending":2}})");

    // The numbers are ahead, unpushed and changes. An empty branch is written as "", while the
    // unset pr and problem keep their keys with null.
    PrContext context{"/r/app", "", "main", 0, 0, 2, std::nullopt, std::nullopt, "kestrova/alteracoes"};
    EXPECT_EQ(compact(context), R"({"root":"/r/app","branch":"","base":"main","ahead":0,"unpushed":0,"changes":2,)"
                                R"("pr":null,"problem":null,"suggested":"kestrova/alteracoes"})");
    // Filling the optionals must replace null in place: the pull request appears as the same
    // object it gives on its own, and the keys around it do not move.
    context.pr = open;
    context.problem = "Nada a enviar";
    EXPECT_EQ(compact(context), R"({"root":"/r/app","branch":"","base":"main","ahead":0,"unpushed":0,"changes":2,)"
                                R"("pr":{"number":12,"url":"https://github.com/o/r/pull/12","title":"Título",)"
                                R"("state":"OPEN","draft":true,"checks":{"passed":3,"failed":1,"pending":2}},)"
                                R"("problem":"Nada a enviar","suggested":"kestrova/alteracoes"})");

    // The numbers land in ahead, changed and conflicts; since they differ, two swapped members
    // would show up.
    EXPECT_EQ(compact(WorktreeStatus{"kestrova/a1", "main", 2, 1, 0}),
              R"({"branch":"kestrova/a1","target":"main","ahead":2,"changed":1,"conflicts":0})");
}

TEST(GitWrites, CommitPlanAndOutcome) {
    // File entries are path, oldPath and status. Only the renamed file has an old path; the other
    // keeps the key with null.
    const CommitPlan plan{"f0",
                          {{"src/new.cpp", "src/old.cpp", "R"}, {"README.md", std::nullopt, "M"}},
                          {{"refactor: renomeia", "Renomeia o arquivo", {"src/new.cpp", "src/old.cpp"}}}};
    EXPECT_EQ(compact(plan),
              R"({"fingerprint":"f0","files":[{"path":"src/new.cpp","oldPath":"src/old.cpp","status":"R"},)"
              R"({"path":"README.md","oldPath":null,"status":"M"}],"commits":[{"message":"refactor: renomeia",)"
              R"("summary":"Renomeia o arquivo","files":["src/new.cpp","src/old.cpp"]}]})");

    // The blank line in the message must come out as two \n escapes, since JSON does not allow a
    // raw newline inside a string.
    const CommitOutcome first{
        std::nullopt, {{"abc123", "feat: a\n\ncorpo"}}, true, std::nullopt, status_without_upstream()};
    EXPECT_EQ(compact(first),
              R"({"base":null,"created":[{"hash":"abc123","message":"feat: a\n\ncorpo"}],"pushed":true,"error":null,)"
              R"("status":{"root":"/r/app","name":"app","branch":"main","upstream":null,"ahead":0,"behind":0,)"
              R"("changes":0,"paths":[]}})");
    const CommitOutcome failed{"def456", {}, false, "falhou", status_without_upstream()};
    // Comparing the start is enough, because the nested status is the same record that the first
    // outcome checks in full.
    EXPECT_TRUE(
        compact(failed).starts_with(R"({"base":"def456","created":[],"pushed":false,"error":"falhou","status":{)"));
}

// Each alternative adds its own members to the shared outcome and target: commits for Merged,
// files for Conflicts and none for Nothing.
TEST(GitWrites, WorktreeMergeResultValueIsTaggedByOutcome) {
    using Result = WorktreeMergeResult;
    EXPECT_EQ(to_value(Result{Result::Merged{3}, "main"}).dump(),
              R"({"commits":3,"outcome":"merged","target":"main"})");
    EXPECT_EQ(to_value(Result{Result::Nothing{}, "main"}).dump(), R"({"outcome":"nothing","target":"main"})");
    auto conflicts = to_value(Result{Result::Conflicts{{"a.txt", "b/c.txt"}}, "dev"});
    conflicts["sentToAgent"] = true;  // added by the command, sorts between its own keys
    EXPECT_EQ(conflicts.dump(),
              R"({"files":["a.txt","b/c.txt"],"outcome":"conflicts","sentToAgent":true,"target":"dev"})");
}

}  // namespace
}  // namespace kestrova::records
