/*
 * Pins the exact JSON text the record writers produce, so a renamed key, a moved key or a changed
 * escape fails a test. A table pairs a closure that writes one record with the text it must give;
 * rows() completes that table with the escape cases, and one parameterized test runs each row.
 * Separate tests at the end cover the to_value form, whose keys come out sorted, the indented
 * form, and appending to a string that already has content.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/record/record_io.hpp"
#include "records/card_results.hpp"
#include "records/docker_results.hpp"

#include "tests/records/read_outcome.hpp"

// The written forms of the code, Docker, browser, folder and IDE results.
namespace kestrova::records {
namespace {

// The text pointer does not own its characters, so they must live until the tests have run. A null
// text marks a row that rows() still has to complete; it must not reach the test.
struct WriteRow {
    const char* name;
    std::function<std::string()> write;
    const char* text;
};

// gtest finds this through the argument's namespace and prints the name instead of the row's raw
// bytes.
void PrintTo(const WriteRow& row, std::ostream* os) { *os << row.name; }

template <class R>
std::function<std::string()> writes(R record) {
    // The record is captured by copy because the closure runs long after the parameter is gone.
    // The closure type also hides R, so records of different types fit one field of WriteRow.
    return [record] { return compact(record); };
}

class CardResultWrite : public testing::TestWithParam<WriteRow> {};

TEST_P(CardResultWrite, GivesExactCompactText) {
    const WriteRow& row = GetParam();
    const std::string text = row.write();
    EXPECT_EQ(text, row.text);
    // Catches a mistake made alike in the writer and in the expected text, which the comparison
    // above would let through. accept() returns false on bad input and does not throw.
    EXPECT_TRUE(nlohmann::json::accept(text)) << "the result stays valid JSON";
}

// Text with every character the writer must escape, and some it must not.
const std::string kAwkward = "say \"hi\"\\path\nline\tcol\r\b\f\x01\x1f\x7f/é";
const char* const kAwkwardJson = R"("say \"hi\"\\path\nline\tcol\r\b\f\u0001\u001f)"
                                 "\x7f"
                                 R"(/é")";

// Records are filled by position, so reordering their members changes what a row means: in
// folder_summary_full, 2001 is files, while 3 and 2 are pdfs and indexed. UINT64_MAX must appear
// as 18446744073709551615, without rounding. An absent compose is null, but an empty one is "".
// The last row copies kAwkward, which must therefore be defined earlier in this file, and its text
// stays null because kEscapedFile is defined only below.
const WriteRow kWriteRows[] = {
    // FolderSummary / FolderIndex
    {"folder_summary_empty", writes(FolderSummary{}),
     R"({"exists":false,"isFile":false,"files":0,"truncated":false,"names":[],"pdfs":0,"indexed":0})"},
    {"folder_summary_full", writes(FolderSummary{true, false, 2001, true, {"a.md", "b.pdf"}, 3, 2}),
     R"({"exists":true,"isFile":false,"files":2001,"truncated":true,"names":["a.md","b.pdf"],"pdfs":3,"indexed":2})"},
    {"folder_summary_file", writes(FolderSummary{true, true, 1, false, {"x.pdf"}, 1, 0}),
     R"({"exists":true,"isFile":true,"files":1,"truncated":false,"names":["x.pdf"],"pdfs":1,"indexed":0})"},
    {"folder_index", writes(FolderIndex{5, 4, 0, ""}), R"({"pdfs":5,"indexed":4,"failed":0,"problem":""})"},
    {"folder_index_failed", writes(FolderIndex{2, 1, 1, "Não foi possível ler."}),
     R"({"pdfs":2,"indexed":1,"failed":1,"problem":"Não foi possível ler."})"},

    // CodeSummary
    {"code_summary_empty", writes(CodeSummary{}),
     R"({"exists":false,"name":"","branch":"","repository":false,"changes":0,"recent":[]})"},
    {"code_summary_full",
     writes(CodeSummary{true,
                        "app",
                        "main",
                        true,
                        2,
                        {RecentChange{"src/a.cpp", " M", 1700000000123ULL}, RecentChange{"new.txt", "??", 1}}}),
     R"({"exists":true,"name":"app","branch":"main","repository":true,"changes":2,)"
     R"("recent":[{"path":"src/a.cpp","status":" M","modified":1700000000123},)"
     R"({"path":"new.txt","status":"??","modified":1}]})"},
    {"code_summary_detached", writes(CodeSummary{true, "app", "", true, 0, {}}),
     R"({"exists":true,"name":"app","branch":"","repository":true,"changes":0,"recent":[]})"},

    // CodeFile
    {"code_file_text", writes(CodeFile{"src/main.cpp", FileKind::text, "int main() {}\n", 14, 42, false}),
     R"({"path":"src/main.cpp","kind":"text","text":"int main() {}\n","size":14,"modified":42,"sensitive":false})"},
    {"code_file_large", writes(CodeFile{"big.log", FileKind::large, "", 52428800, 7, false}),
     R"({"path":"big.log","kind":"large","text":"","size":52428800,"modified":7,"sensitive":false})"},
    {"code_file_binary_sensitive", writes(CodeFile{".env.bin", FileKind::binary, "", 10, 0, true}),
     R"({"path":".env.bin","kind":"binary","text":"","size":10,"modified":0,"sensitive":true})"},
    {"code_file_max_size", writes(CodeFile{"x", FileKind::text, "", UINT64_MAX, UINT64_MAX, false}),
     R"({"path":"x","kind":"text","text":"","size":18446744073709551615,"modified":18446744073709551615,"sensitive":false})"},

    // CodeDiff
    {"code_diff_empty", writes(CodeDiff{}), R"({"tracked":false,"untracked":false,"diff":"","marks":[]})"},
    {"code_diff_marks",
     writes(CodeDiff{
         true,
         false,
         "@@ -1 +1 @@\n-a\n+b\n",
         {LineMark{1, ChangeKind::modified}, LineMark{3, ChangeKind::added}, LineMark{9, ChangeKind::deleted}}}),
     R"({"tracked":true,"untracked":false,"diff":"@@ -1 +1 @@\n-a\n+b\n",)"
     R"("marks":[{"line":1,"mark":"modified"},{"line":3,"mark":"added"},{"line":9,"mark":"deleted"}]})"},
    {"code_diff_untracked", writes(CodeDiff{true, true, "", {}}),
     R"({"tracked":true,"untracked":true,"diff":"","marks":[]})"},

    // ChangeKind on its own
    {"change_kind_added",
     [] {
         std::string o;
         // A bare enum is written as a quoted word, the same one that stands under "mark" in
         // code_diff_marks.
         write_json(o, ChangeKind::added);
         return o;
     },
     R"("added")"},
    {"change_kind_modified",
     [] {
         std::string o;
         write_json(o, ChangeKind::modified);
         return o;
     },
     R"("modified")"},
    {"change_kind_deleted",
     [] {
         std::string o;
         write_json(o, ChangeKind::deleted);
         return o;
     },
     R"("deleted")"},

    // code_search
    {"search_none", writes(std::vector<SearchMatch>{}), "[]"},
    {"search_hits", writes(std::vector<SearchMatch>{{"src/a.ts", 12, "const a = 1;"}, {"README.md", 0, ""}}),
     R"([{"path":"src/a.ts","line":12,"text":"const a = 1;"},{"path":"README.md","line":0,"text":""}])"},

    // DockerStatus / DockerRunResult / DockerPushTarget
    {"docker_status_no_compose", writes(DockerStatus{false, "docker not found", std::nullopt, {}}),
     R"({"ok":false,"message":"docker not found","compose":null,"services":[]})"},
    {"docker_status_services",
     writes(DockerStatus{true,
                         "",
                         std::string("compose.yaml"),
                         {DockerService{"web", "running", "Up 2 minutes", "0.0.0.0:8080->80/tcp"},
                          DockerService{"db", "exited", "", ""}}}),
     R"({"ok":true,"message":"","compose":"compose.yaml","services":[)"
     R"({"name":"web","state":"running","status":"Up 2 minutes","ports":"0.0.0.0:8080->80/tcp"},)"
     R"({"name":"db","state":"exited","status":"","ports":""}]})"},
    {"docker_status_empty_compose_text", writes(DockerStatus{true, "x", std::string(""), {}}),
     R"({"ok":true,"message":"x","compose":"","services":[]})"},
    {"docker_run_result", writes(DockerRunResult{true, "Started\r\nDone\n", 1534}),
     R"({"ok":true,"output":"Started\r\nDone\n","ms":1534})"},
    {"docker_run_result_empty", writes(DockerRunResult{}), R"({"ok":false,"output":"","ms":0})"},
    {"push_plan_none", writes(std::vector<DockerPushTarget>{}), "[]"},
    {"push_plan_two",
     writes(std::vector<DockerPushTarget>{{"ghcr.io/me/app:1", "ghcr.io"}, {"app:latest", "docker.io"}}),
     R"([{"image":"ghcr.io/me/app:1","registry":"ghcr.io"},{"image":"app:latest","registry":"docker.io"}])"},

    // DevtoolsEndpoint
    {"browser_start_endpoint",
     [] {
         return compact(DevtoolsEndpoint{9222, "ws://127.0.0.1:9222/devtools/page/AB"});
     },
     R"({"port":9222,"ws":"ws://127.0.0.1:9222/devtools/page/AB"})"},
    {"browser_endpoint_max_port",
     [] {
         return compact(DevtoolsEndpoint{65535, ""});
     },
     R"({"port":65535,"ws":""})"},
    {"browser_status_running",
     [] {
         // A filled optional is written as the endpoint itself, with no wrapper; the next row
         // shows an empty one giving null.
         return compact(std::optional<DevtoolsEndpoint>{DevtoolsEndpoint{9333, "ws://x"}});
     },
     R"({"port":9333,"ws":"ws://x"})"},
    {"browser_status_not_running", [] { return compact(std::optional<DevtoolsEndpoint>{}); }, "null"},

    // ide_list
    {"ide_list_none", writes(std::vector<IdeEntry>{}), "[]"},
    {"ide_list_two",
     writes(std::vector<IdeEntry>{{"Visual Studio Code", "/usr/bin/code"}, {"Cursor", "/opt/cursor/cursor"}}),
     R"([{"label":"Visual Studio Code","path":"/usr/bin/code"},{"label":"Cursor","path":"/opt/cursor/cursor"}])"},

    // Escapes: diffs, file contents and docker output stay valid JSON.
    {"escape_code_file", writes(CodeFile{"q\"uote.txt", FileKind::text, kAwkward, 1, 1, false}), nullptr},
};

// The escape row's expected text is built from pieces above.
const std::string kEscapedFile = std::string(R"({"path":"q\"uote.txt","kind":"text","text":)") + kAwkwardJson +
                                 R"(,"size":1,"modified":1,"sensitive":false})";

std::vector<WriteRow> rows() {
    std::vector<WriteRow> out(std::begin(kWriteRows), std::end(kWriteRows));
    // Any row left null in the table gets the code file text, so another escape case belongs
    // below, with a string of its own. The loop must run before the next rows are added, as they
    // start out null too.
    for (auto& row : out)
        if (!row.text) row.text = kEscapedFile.c_str();
    out.push_back({"escape_docker_output", writes(DockerRunResult{false, kAwkward, 3}), nullptr});
    // Static, because the row keeps only a pointer and is used after this function has returned.
    static const std::string docker_text = std::string(R"({"ok":false,"output":)") + kAwkwardJson + R"(,"ms":3})";
    out.back().text = docker_text.c_str();
    out.push_back({"escape_diff", writes(CodeDiff{true, false, kAwkward, {}}), nullptr});
    static const std::string diff_text =
        std::string(R"({"tracked":true,"untracked":false,"diff":)") + kAwkwardJson + R"(,"marks":[]})";
    // This must come before any further push_back, while back() is still the diff row.
    out.back().text = diff_text.c_str();
    return out;
}

// The row name ends the test name, as in
// CardResults/CardResultWrite.GivesExactCompactText/ide_list_none. gtest allows only letters,
// digits and underscores there, and no duplicates.
INSTANTIATE_TEST_SUITE_P(CardResults, CardResultWrite, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<WriteRow>& info) { return std::string(info.param.name); });

// ---- value forms: keys in byte order when written ---------------------------------------

TEST(CardResults, EndpointValueForTheBrowserEvent) {
    const nlohmann::json value = to_value(DevtoolsEndpoint{65535, "ws://127.0.0.1:65535/a"});
    EXPECT_EQ(value.dump(), R"({"port":65535,"ws":"ws://127.0.0.1:65535/a"})");
    // nlohmann::json keeps signed and unsigned integers as different types but prints them alike,
    // so the dump above cannot show which one was stored.
    EXPECT_TRUE(value.at("port").is_number_unsigned());
    nlohmann::json event = {{"id", "b1"}, {"endpoint", nullptr}};
    EXPECT_EQ(event.dump(), R"({"endpoint":null,"id":"b1"})");
}

// The compact rows keep the declared order, while nlohmann::json sorts. In FolderSummary, isFile
// moves from second to fourth place, because "files" and "indexed" both compare lower.
TEST(CardResults, ValueFormSortsKeysByBytes) {
    EXPECT_EQ(to_value(FolderSummary{true, true, 1, false, {"n"}, 0, 0}).dump(),
              R"({"exists":true,"files":1,"indexed":0,"isFile":true,"names":["n"],"pdfs":0,"truncated":false})");
    EXPECT_EQ(to_value(CodeFile{"p", FileKind::large, "", 9, 8, false}).dump(),
              R"({"kind":"large","modified":8,"path":"p","sensitive":false,"size":9,"text":""})");
    // Nested objects are sorted too, so ports moves ahead of state inside the service.
    EXPECT_EQ(
        to_value(DockerStatus{true, "m", std::nullopt, {DockerService{"w", "running", "Up", "80"}}}).dump(),
        R"({"compose":null,"message":"m","ok":true,"services":[{"name":"w","ports":"80","state":"running","status":"Up"}]})");
}

// The pretty form indents two spaces per level, keeps an empty list as [] on one line and ends
// without a newline. The string is cleared between the two checks because the writer appends.
TEST(CardResults, PrettyFormKeepsDeclaredOrder) {
    std::string out;
    write_json_pretty(out, DockerStatus{false, "x", std::nullopt, {}});
    EXPECT_EQ(out, "{\n  \"ok\": false,\n  \"message\": \"x\",\n  \"compose\": null,\n  \"services\": []\n}");
    out.clear();
    write_json_pretty(out, std::vector<DockerPushTarget>{{"a", "b"}});
    EXPECT_EQ(out, "[\n  {\n    \"image\": \"a\",\n    \"registry\": \"b\"\n  }\n]");
}

// The opening bracket survives and nothing closes it, so brackets and commas around a record are
// left to the caller.
TEST(CardResults, WritersAppendToWhatIsThere) {
    std::string out = "[";
    write_json(out, FolderIndex{1, 1, 0, ""});
    EXPECT_EQ(out, R"([{"pdfs":1,"indexed":1,"failed":0,"problem":""})");
}

}  // namespace
}  // namespace kestrova::records
