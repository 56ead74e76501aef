// The memory card's overview against the stand-in ai-memory server.
#include <nlohmann/json.hpp>

#include "assistant/memory_overview.hpp"
#include "base/user_error.hpp"
#include "platform/process.hpp"
#include "tests/assistant/memory_fixture.hpp"

namespace kestrova::assistant {
namespace {

using namespace testing;

// Tests that need a server call serve() themselves; one that doesn't finds the address unanswered,
// which is itself a case below.
class MemoryOverviewTest : public MemoryHome {
protected:
    // The stand-in serving this test's address until the test ends.
    void serve(const std::string& at = "") {
        platform::ProcessSpec launch;
        launch.argv = {
            standin_exe().string(),   "--data-dir",  data_dir().string(), "serve", "--transport", "http", "--bind",
            at.empty() ? bind() : at, "--enable-web"};
        server_.emplace(platform::spawn_process(launch));
        // Spawning returns before the server listens. Waiting for its record keeps the first
        // request of a test from arriving too early.
        ASSERT_TRUE(wait_until([&] { return served().is_object(); }));
    }

    // Held by the fixture and not by serve(), so that the child outlives the call that started it.
    std::optional<platform::ChildProcess> server_;
};

TEST_F(MemoryOverviewTest, ListsTheServersProjectsLeavingOutOthers) {
    // Five rows, two of which survive. The name with a leading underscore, the name that is a
    // number and the bare string are left out. "sem-paginas" is kept although its other fields are
    // unusable: a count of -1 becomes 0 and a numeric date becomes unset.
    write_text(data_dir() / "projects.json", R"([
        {"workspace_name": "default", "project_name": "app", "page_count": 12, "last_updated": "2025-01-02"},
        {"workspace_name": "default", "project_name": "_interno", "page_count": 3},
        {"workspace_name": "w", "project_name": 7},
        {"workspace_name": "w", "project_name": "sem-paginas", "page_count": -1, "last_updated": 5},
        "texto"
    ])");
    serve();
    const auto overview = memory_overview_read();
    EXPECT_EQ(overview.server_url, address());
    EXPECT_TRUE(overview.online);
    EXPECT_EQ(overview.error, std::nullopt);
    ASSERT_EQ(overview.projects.size(), 2u);
    EXPECT_EQ(overview.projects[0].project, "app");
    EXPECT_EQ(overview.projects[0].pages, 12u);
    EXPECT_EQ(overview.projects[0].last_updated, "2025-01-02");
    EXPECT_EQ(overview.projects[1].project, "sem-paginas");
    EXPECT_EQ(overview.projects[1].pages, 0u);
    EXPECT_EQ(overview.projects[1].last_updated, std::nullopt);
}

TEST_F(MemoryOverviewTest, AnObjectOrAnEmptyListIsOnlineWithoutProjects) {
    serve();
    // Both shapes a list may come in: a bare array and an object holding it under "projects". The
    // body is swapped while the server runs.
    for (const char* body : {"[]", R"({"projects": []})"}) {
        write_text(data_dir() / "projects.json", body);
        const auto overview = memory_overview_read();
        EXPECT_TRUE(overview.online) << body;
        EXPECT_TRUE(overview.projects.empty()) << body;
    }
    // JSON that breaks off. A server that answers something unreadable counts as offline, with an
    // error to show.
    write_text(data_dir() / "projects.json", "[{");
    const auto broken = memory_overview_read();
    EXPECT_FALSE(broken.online);
    EXPECT_TRUE(broken.error.has_value());
}

TEST_F(MemoryOverviewTest, TokenIsSentAndARefusalSaysWhichCase) {
    // The line feed at the end isn't part of the token and must be gone when it is sent.
    write_text(data_dir() / "auth-token", "segredo\n");
    serve();
    EXPECT_TRUE(memory_overview_read().online) << "the token file's token is sent";

    // The environment wins over the file: the right token is still in auth-token, yet the wrong
    // one is sent and refused.
    home_.set("AI_MEMORY_AUTH_TOKEN", "outro");
    auto refused = memory_overview_read();
    EXPECT_FALSE(refused.online);
    EXPECT_EQ(refused.error, "auth: o ai-memory recusou o token de acesso. Reinicie o servidor e atualize.");

    home_.unset("AI_MEMORY_AUTH_TOKEN");
    // Points at a folder without a token file. The server's address is then set outright, so the
    // client still reaches the running server whatever the new folder gives. With no token to
    // send, the message must differ from the one for a refused token.
    home_.set("AI_MEMORY_DATA_DIR", (home_.root() / "vazia").string());
    home_.set("AI_MEMORY_SERVER_URL", address());
    refused = memory_overview_read();
    EXPECT_EQ(refused.error,
              "auth: o ai-memory exige um token de acesso e o arquivo auth-token não foi encontrado na pasta de dados "
              "dele.");
}

TEST_F(MemoryOverviewTest, TokenNeverTravelsInClearBeyondThisMachine) {
    // A plain-http address other than localhost and 127.0.0.1 gets no token.
    write_text(data_dir() / "auth-token", "segredo\n");
    serve("127.0.0.2:" + std::to_string(port_));
    home_.set("AI_MEMORY_SERVER_URL", "http://127.0.0.2:" + std::to_string(port_));
    const auto overview = memory_overview_read();
    EXPECT_FALSE(overview.online);
    ASSERT_TRUE(overview.error.has_value());
    EXPECT_TRUE(overview.error->starts_with("auth: o ai-memory exige")) << *overview.error;
}

TEST_F(MemoryOverviewTest, NothingListeningIsOfflineWithTheClientsText) {
    // No serve() here, so nothing answers.
    const auto overview = memory_overview_read();
    EXPECT_FALSE(overview.online);
    EXPECT_TRUE(overview.projects.empty());
    ASSERT_TRUE(overview.error.has_value());
    EXPECT_FALSE(overview.error->empty());
}

TEST_F(MemoryOverviewTest, WebPanelOpensThroughXdgOpenWithTheAddressAsOneArgument) {
    // An xdg-open of this test that writes down what it was given.
    const fs::path bin = home_.root() / "bin";
    // Writes down the number of arguments and the first one, parted by a bar. A count other than 1
    // would mean the address had been split on its way.
    write_text(bin / "xdg-open",
               "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + (home_.root() / "opened").string() + "\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // The test's folder goes first, so its xdg-open is found before an installed one.
    home_.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    // A shell would split this at the blank, end the command at the semicolon and run what is in
    // the parentheses. It has to arrive untouched, with "/web" added.
    home_.set("AI_MEMORY_SERVER_URL", "http://127.0.0.1:1/a b;$(x)");
    memory_open_web();
    // The opener may still be running when the call returns. The shell also creates the file
    // before printf fills it, so the wait is for content and not for the file.
    ASSERT_TRUE(wait_until([&] { return !read_text(home_.root() / "opened").empty(); }));
    EXPECT_EQ(read_text(home_.root() / "opened"), "1|http://127.0.0.1:1/a b;$(x)/web");

    home_.set("AI_MEMORY_SERVER_URL", "file:///etc/passwd");
    try {
        memory_open_web();
        // Without this line, a call that returns quietly would let the test pass.
        ADD_FAILURE() << "only a web address is opened";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Não foi possível abrir o navegador: o endereço do servidor não começa com http:// ou https://.");
    }
}

}  // namespace
}  // namespace kestrova::assistant
