// Through the real `kestrova --serve`: an attachment uploaded as a binary
// frame, and the files an instance's folder offers for mentions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/process.hpp"
#include "platform/process_capture.hpp"
#include "platform/process_tree.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/project_cards/pdf_fixture.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/page_client.hpp"
#include "tests/support/served_program.hpp"
#include "tests/support/test_paths.hpp"

namespace kestrova::project_cards {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::bytes_of;
using test_support::PageClient;

// Every test gets its own home folder, its own served process and one page connected with the port
// and token that process handed out. The tests look for the program's files under home_, which as
// a member already exists when SetUp starts the program.
class ProjectCardsServe : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::Served served = test_support::serve();
        // A zero port means the program did not come up. The assertion leaves SetUp before either
        // optional is filled, so no test body runs against an empty page_.
        ASSERT_NE(served.port, 0);
        served_.emplace(std::move(served.process));
        page_.emplace(served.port, served.token);
    }
    void TearDown() override {
        // The page goes first, so its connection is closed while the server is still there to see
        // it. TearDown also runs after a failed SetUp, which is why served_ is tested before it is
        // dereferenced.
        page_.reset();
        if (served_) platform::stop_child_process(*served_, {1, std::chrono::milliseconds(1)});
    }

    // Sends the body as raw bytes with the headers beside it, then waits for the reply to that one
    // call. The empty callback discards the messages it is handed meanwhile.
    json raw_call(const json& headers, const std::string& body) {
        return page_->await_reply(page_->send_raw_call("attachment_save", headers, bytes_of(body)),
                                  [](const test_support::PageMessage&) {});
    }

    TempHome home_;
    std::optional<platform::ChildProcess> served_;
    std::optional<PageClient> page_;
};

TEST_F(ProjectCardsServe, AnAttachmentArrivesAsABinaryFrame) {
    // The name travels percent-encoded: %C3%B3 is the two UTF-8 bytes of ó and %20 is a space, so
    // the reply must show the decoded name.
    const json saved = raw_call({{"x-session", "a1"}, {"x-name", "relat%C3%B3rio%20final.txt"}}, "olá");
    ASSERT_EQ(saved["ok"], true) << saved.dump();
    EXPECT_EQ(saved["value"]["name"], "relatório final.txt");
    // The size counts bytes, not letters: o and l take one each and á takes two, which makes 4.
    EXPECT_EQ(saved["value"]["size"], 4);
    const fs::path path = saved["value"]["path"].get<std::string>();
    // The file lies one folder below the session's own folder a1. The name of that middle folder
    // is left open here.
    EXPECT_EQ(path.parent_path().parent_path(), home_.data() / "Kestrova" / "attachments" / "a1");
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "olá");

    // Three refusals: no session header, a session with an empty body, and the same command sent
    // as an ordinary JSON call instead of a binary frame.
    EXPECT_EQ(raw_call(json::object(), "x")["error"], "Sessão inválida.");
    EXPECT_EQ(raw_call({{"x-session", "a1"}}, "")["error"], "O arquivo está vazio.");
    EXPECT_EQ(page_->call("attachment_save", {{"x-session", "a1"}})["error"], "Anexo inválido.");
}

TEST_F(ProjectCardsServe, AgentFilesListsTheInstanceFolder) {
    const fs::path repo = home_.root() / "repo";
    fs::create_directories(repo);
    // The single quotes keep a path with spaces in one piece for the shell.
    const std::string git = "git -C '" + repo.string() + "' ";
    ASSERT_EQ(std::system((git + "init -q").c_str()), 0);
    // Each temporary stream closes at the end of its statement, so the contents are on disk before
    // the program lists the folder. The pattern *.log is what keeps debug.log out of the expected
    // list.
    std::ofstream(repo / ".gitignore") << "*.log\n";
    std::ofstream(repo / "main.cpp") << "x";
    std::ofstream(repo / "debug.log") << "x";
    auto agent = [](const std::string& id, const std::string& cwd) {
        return json{{"id", id}, {"workspaceId", "w1"}, {"name", id}, {"tool", "claude"}, {"cwd", cwd}};
    };
    // One instance per case: a folder that exists, a folder that was never created, and no folder
    // at all.
    const json agents = {agent("a1", repo.string()), agent("a2", (home_.root() / "sumiu").string()), agent("a3", "")};
    // The instances must be configured before agent_files can find their folders by id.
    ASSERT_EQ(page_->call("agent_configure", {{"graph", {{"agents", agents}, {"links", json::array()}}}})["ok"], true);

    EXPECT_EQ(page_->call("agent_files", {{"id", "a1"}})["value"], (json{".gitignore", "main.cpp"}));
    EXPECT_EQ(page_->call("agent_files", {{"id", "a2"}})["error"], "A pasta desta instância não existe.");
    // An instance with an empty folder and an id that was never configured get the same refusal.
    for (const char* id : {"a3", "desconhecida"})
        EXPECT_EQ(page_->call("agent_files", {{"id", id}})["error"],
                  "Defina a pasta desta instância para referenciar arquivos com @.");
}

TEST_F(ProjectCardsServe, TheCodeViewerReadsListsAndSearchesACardFolder) {
    const fs::path card = home_.root() / "card";
    fs::create_directories(card / "src");
    std::ofstream(card / "src" / "main.cpp") << "int main() {}\n";
    const std::string path = card.string();

    const json file = page_->call("code_read", {{"path", path}, {"file", "src/main.cpp"}});
    ASSERT_EQ(file["ok"], true) << file.dump();
    EXPECT_EQ(file["value"]["path"], "src/main.cpp");
    EXPECT_EQ(file["value"]["kind"], "text");
    EXPECT_EQ(file["value"]["text"], "int main() {}\n");
    // The file is not touched between the two calls, so code_stat must give the same time that
    // code_read reported.
    EXPECT_EQ(page_->call("code_stat", {{"path", path}, {"file", "src/main.cpp"}})["value"], file["value"]["modified"]);
    EXPECT_EQ(page_->call("code_tree", {{"path", path}})["value"], json{"src/main.cpp"});
    // The query differs in case from the text and holds an open parenthesis, so the match ignores
    // case and takes the query literally. Lines count from 1 and the text comes without its line
    // break.
    EXPECT_EQ(page_->call("code_search", {{"path", path}, {"query", "MAIN("}, {"content", true}})["value"],
              (json{{{"path", "src/main.cpp"}, {"line", 1}, {"text", "int main() {}"}}}));
    // A path that climbs out with .. is refused, and the message repeats it as it was asked. A
    // card path of a single blank counts as no folder chosen.
    EXPECT_EQ(page_->call("code_read", {{"path", path}, {"file", "../fora.txt"}})["error"],
              "O arquivo ../fora.txt fica fora da pasta do card.");
    EXPECT_EQ(page_->call("code_tree", {{"path", " "}})["error"], "Escolha a pasta do projeto no card.");
}

// log_start answers JSON null, or its refusal.
TEST_F(ProjectCardsServe, ALogCardStartsAndStops) {
    // The command outlasts the test, so the first snapshot finds it running and the later change
    // to false comes from log_stop.
    const json card = {{"id", "log-1"}, {"name", "API"}, {"source", "command"}, {"command", "sleep 300"}};
    const json started = page_->call("log_start", {{"card", card}});
    ASSERT_EQ(started["ok"], true) << started.dump();
    EXPECT_EQ(started["value"], nullptr);
    EXPECT_EQ(page_->call("log_snapshot", {{"id", "log-1"}})["value"]["running"], true);
    EXPECT_EQ(page_->call("log_stop", {{"id", "log-1"}})["value"], nullptr);
    EXPECT_EQ(page_->call("log_snapshot", {{"id", "log-1"}})["value"]["running"], false);
    json bad = card;
    // The card is otherwise the accepted one, so the refusal comes from the blank inside the id.
    bad["id"] = "a b";
    EXPECT_EQ(page_->call("log_start", {{"card", bad}})["error"], "Card de log inválido.");
}

// The program finds its PDF extractor beside itself.
TEST_F(ProjectCardsServe, AFolderCardIndexesItsPdfs) {
    const fs::path docs = home_.root() / "docs";
    ASSERT_TRUE(test::pdf_fixture(docs, "guia.pdf", "text"));
    const std::string path = docs.string();

    // Before indexing, the summary already counts the PDF but reports none indexed. After
    // folder_index the same call must report 1.
    EXPECT_EQ(page_->call("folder_summary", {{"path", path}})["value"], (json{{"exists", true},
                                                                              {"isFile", false},
                                                                              {"files", 1},
                                                                              {"truncated", false},
                                                                              {"names", {"guia.pdf"}},
                                                                              {"pdfs", 1},
                                                                              {"indexed", 0}}));
    EXPECT_EQ(page_->call("folder_index", {{"path", path}})["value"],
              (json{{"pdfs", 1}, {"indexed", 1}, {"failed", 0}, {"problem", ""}}));
    EXPECT_EQ(page_->call("folder_summary", {{"path", path}})["value"]["indexed"], 1);
    fs::path cached;
    // The search walks the whole cache because the folder that holds the text is not fixed here.
    // If nothing is found, cached stays empty, the stream does not open and the comparison below
    // fails on an empty string.
    for (const auto& entry : fs::recursive_directory_iterator(home_.data() / "Kestrova" / "pdf-text"))
        if (entry.path().filename() == "guia.pdf.txt") cached = entry.path();
    std::ifstream in(cached);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "Texto extraído pelo Kestrova de: " + (docs / "guia.pdf").string() +
                  "\n\n=== Página 1 ===\nOlá, manual do Kestrova\n");
    EXPECT_EQ(page_->call("folder_reveal", {{"path", (docs / "sumiu").string()}})["error"],
              "O caminho não existe mais.");
}

}  // namespace
}  // namespace kestrova::project_cards
