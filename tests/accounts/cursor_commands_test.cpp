// The cursor_* commands as the dispatcher runs their rows.
#include <future>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accounts/account_commands.hpp"
#include "base/user_error.hpp"
#include "tests/accounts/cursor_fixture.hpp"

namespace kestrova::accounts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CursorHome;

// Runs the cursor commands through their table rows, as the dispatcher would, and checks the text
// that goes back. The frontend ignores what it is sent and answers true where an answer is due,
// because these commands are judged by their return value alone. call() finds the row by name and
// gives back either its JSON or its error text.
class SilentFrontend : public app::Frontend {
public:
    void reply(app::CallRef, app::Reply) override {}
    void emit(std::string_view, std::string) override {}
    bool page_open() override { return true; }
    bool send(app::ChannelRef, std::uint64_t, app::ChannelMessage) override { return true; }
};

// The JSON answer of the command's row, or its error text.
std::string call(std::string_view name) {
    SilentFrontend frontend;
    app::AppHandle app{frontend};
    for (const auto& row : account_commands()) {
        if (row.name != name) continue;
        EXPECT_NE(row.run, app::RunKind::at_once) << name;
        app::ArgValues none;
        try {
            return row.handler(app::CommandCall{name, none, app});
        } catch (const UserError& e) {
            return e.what();
        }
    }
    return "(no row)";
}

TEST(CursorCommands, AnswerAsThePageExpects) {
    CursorHome home;
    EXPECT_EQ(json::parse(call("cursor_account_status"))["installed"], false);
    EXPECT_EQ(call("cursor_account_login"), "O Cursor CLI não está instalado.");
    EXPECT_EQ(call("cursor_models"), "O Cursor CLI não está instalado.");
    // Cancelling without a running login is not an error; the answer is the JSON text null.
    EXPECT_EQ(call("cursor_account_login_cancel"), "null");

    home.install();
    EXPECT_EQ(json::parse(call("cursor_models")).size(), 3u);
    // This command returns only when the login ends, so it needs its own thread while the test
    // writes the answer.
    auto login = std::async(std::launch::async, [] { return call("cursor_account_login"); });
    ASSERT_TRUE(testing::wait_until([&] { return fs::exists(home.state() / "login.pids"); }));
    home.write("login.answer", R"({"exit":0,"email":"ana@exemplo.com","tier":"Pro"})");
    EXPECT_EQ(json::parse(login.get()), (json{{"detail", "ana@exemplo.com · Pro"},
                                              {"install", "curl https://cursor.com/install -fsS | bash"},
                                              {"installed", true},
                                              {"loggedIn", true},
                                              {"ok", true},
                                              {"plan", "Pro"},
                                              {"usageUrl", "https://cursor.com/dashboard?tab=usage"}}));
    EXPECT_EQ(json::parse(call("cursor_account_status"))["loggedIn"], true);
    EXPECT_EQ(json::parse(call("cursor_account_logout"))["loggedIn"], false);
}

}  // namespace
}  // namespace kestrova::accounts
