// The account commands as the dispatcher runs them: their rows' handlers with
// typed arguments, and the login's messages on the call's channel.
#include "accounts/account_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/channel.hpp"
#include "base/user_error.hpp"
#include "tests/accounts/account_fixture.hpp"

namespace kestrova::accounts {
namespace {

using nlohmann::json;
using testing::AccountHome;

// Channel messages reach the test's message list.
class RecordingFrontend : public app::Frontend {
public:
    explicit RecordingFrontend(std::shared_ptr<testing::LoginMessages> messages) : messages_(std::move(messages)) {}
    void reply(app::CallRef, app::Reply) override {}
    void emit(std::string_view, std::string) override {}
    bool page_open() override { return true; }
    bool send(app::ChannelRef, std::uint64_t, app::ChannelMessage message) override {
        messages_->add(json::parse(std::get<std::string>(message)));
        return true;
    }

private:
    std::shared_ptr<testing::LoginMessages> messages_;
};

struct Commands {
    std::shared_ptr<testing::LoginMessages> messages = std::make_shared<testing::LoginMessages>();
    RecordingFrontend frontend{messages};
    app::AppHandle app{frontend};

    // The JSON answer, or the error text.
    std::string call(std::string_view name, app::ArgValues args) {
        for (const auto& row : account_commands()) {
            if (row.name != name) continue;
            try {
                return row.handler(app::CommandCall{name, args, app});
            } catch (const UserError& e) {
                return e.what();
            }
        }
        return "(no row)";
    }
    std::string call(std::string_view name, const std::string& tool, const std::string& dir) {
        return call(name, {std::any(tool), std::any(dir)});
    }
};

TEST(AccountCommands, ChecksComeBeforeAnyProcessOrFolder) {
    AccountHome home;
    home.install_standins();
    Commands commands;
    struct Case {
        const char* name;
        const char* tool;
        std::string dir;
        std::string answer;
    };
    const Case cases[] = {
        {"account_status", "cursor", home.folder("a"), "Ferramenta sem suporte a contas."},
        {"account_status", "claude", "contas/a", "Pasta da conta inválida."},
        {"account_usage", "cursor", "", "Ferramenta sem suporte a contas."},
        {"account_usage", "claude", "contas/a", "Pasta da conta inválida."},
        {"account_logout", "codex", "   ", "Pasta da conta inválida."},
        {"account_logout", "opencode", home.folder("a"), "Ferramenta sem suporte a contas."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.tool + " '" + c.dir + "'");
        EXPECT_EQ(commands.call(c.name, c.tool, c.dir), c.answer);
    }
    EXPECT_FALSE(std::filesystem::exists(home.folder("a")));
}

TEST(AccountCommands, LoginStatusUsageAndLogoutThroughTheirRows) {
    AccountHome home;
    home.install_standins();
    testing::UsageStandin usage(home);
    usage.answer("tok-pela-linha", testing::UsageStandin::claude_windows(55, 5));
    Commands commands;
    const auto dir = home.folder("pela-linha");
    EXPECT_EQ(commands.call("account_status", "claude", dir), R"({"detail":"","loggedIn":false})");

    auto channel = std::make_shared<app::Channel>(commands.frontend, app::ChannelRef{1, 1});
    EXPECT_EQ(commands.call("account_login", {std::any(std::string("claude")), std::any(dir), std::any(channel)}),
              "null");
    ASSERT_TRUE(commands.messages->wait_for("code"));
    EXPECT_EQ(commands.call("account_login_code", {std::any(dir), std::any(std::string("codigo-bom"))}), "null");
    const auto done = commands.messages->wait_for("done");
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)["ok"], true);

    EXPECT_EQ(commands.call("account_status", "claude", dir),
              R"({"detail":"pessoa@exemplo.com · max","loggedIn":true})");
    EXPECT_EQ(json::parse(commands.call("account_usage", "claude", dir)),
              (json{{"blocked", false},
                    {"error", nullptr},
                    {"limits",
                     {{"windows",
                       {{{"id", "five_hour"}, {"label", "5 horas"}, {"usedPercent", 55}},
                        {{"id", "seven_day"}, {"label", "7 dias"}, {"usedPercent", 5}}}}}},
                    {"peak", 55}}));
    EXPECT_EQ(commands.call("account_logout", "claude", dir), "null");
    EXPECT_EQ(commands.call("account_status", "claude", dir), R"({"detail":"","loggedIn":false})");
    EXPECT_EQ(commands.call("account_login_cancel", {std::any(dir)}), "null");
}

}  // namespace
}  // namespace kestrova::accounts
