// The Cursor account through the cursor-agent stand-in: status, the browser
// login with its cancel, replacement and deadline, and the logout.
#include "accounts/cursor_account.hpp"

#include <future>
#include <sstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/tool_programs.hpp"
#include "base/user_error.hpp"
#include "tests/accounts/cursor_fixture.hpp"

namespace kestrova::accounts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::CursorHome;
using testing::error_of;

constexpr const char* kInstall = "curl https://cursor.com/install -fsS | bash";
constexpr const char* kUsageUrl = "https://cursor.com/dashboard?tab=usage";

// A login's answer has these same members plus "ok", which the tests add or read separately.
json status(bool installed, bool logged_in, const std::string& detail, const std::string& plan) {
    return {{"installed", installed}, {"loggedIn", logged_in}, {"detail", detail},
            {"plan", plan},           {"install", kInstall},   {"usageUrl", kUsageUrl}};
}

// Once the login has started: its pid and its child's.
std::pair<pid_t, pid_t> login_pids(const CursorHome& home, const std::string& previous = "") {
    std::string text;
    EXPECT_TRUE(testing::wait_until([&] {
        text = testing::read_text(home.state() / "login.pids");
        return !text.empty() && text.back() == '\n' && text != previous;
    }));
    std::istringstream in(text);
    pid_t login = 0;
    pid_t child = 0;
    in >> login >> child;
    return {login, child};
}

// A process that is gone or only waits to be reaped.
bool ended(pid_t pid) {
    const std::string stat = testing::read_text("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

// Nothing the stand-in started still runs: the login and its child share its variable.
bool nothing_runs(const CursorHome& home) {
    return testing::wait_until(
        [&] { return testing::processes_with_env("CURSOR_STANDIN_DIR=" + home.state().string()).empty(); });
}

// The destructor of a future from std::async waits for its task, so a test must answer, cancel or
// replace the login before the future goes out of scope.
std::future<json> start_login(CursorLoginTiming timing = {}) {
    return std::async(std::launch::async, [timing] { return cursor_account_login(timing); });
}

// Without the program, reading the status is not an error and still offers the install command,
// while login and logout fail, each with its own text.
TEST(CursorAccount, WithoutTheCli) {
    CursorHome home;
    EXPECT_EQ(cursor_status_read(), status(false, false, "", ""));
    EXPECT_EQ(error_of([] { cursor_account_login(); }), "O Cursor CLI não está instalado.");
    EXPECT_EQ(error_of([] { cursor_account_logout(); }), app::tool_missing_text("cursor"));
    cursor_login_kill();  // nothing runs: nothing happens
}

TEST(CursorAccount, StatusFromWhatTheCliPrints) {
    CursorHome home;
    home.install();
    struct Case {
        const char* label;
        std::string status_out;
        std::string about_out;
        json expected;
        bool about_runs = true;
    };
    // Only a JSON true counts as logged in; the text "true" does not. The plan loses the
    // surrounding blanks, the no-break space included, and a plan that is not text is dropped. The
    // detail joins e-mail and plan with " · " only when both exist.
    const Case cases[] = {
        {"logged in with a plan", R"({"isAuthenticated":true,"userInfo":{"email":"ana@exemplo.com"}})",
         "{\"subscriptionTier\":\" Pro\\u00a0\\n\"}", status(true, true, "ana@exemplo.com · Pro", "Pro")},
        {"no plan", R"({"isAuthenticated":true,"userInfo":{"email":"ana@exemplo.com"}})", R"({"subscriptionTier":7})",
         status(true, true, "ana@exemplo.com", "")},
        {"a plan and no e-mail", R"({"isAuthenticated":true,"userInfo":{"email":null}})",
         R"({"subscriptionTier":"Free"})", status(true, true, "Free", "Free")},
        {"an e-mail without a login", R"({"isAuthenticated":false,"userInfo":{"email":"ana@exemplo.com"}})",
         R"({"subscriptionTier":"Pro"})", status(true, false, "", ""), false},
        {"a login written as text", R"({"isAuthenticated":"true","userInfo":{"email":"ana@exemplo.com"}})",
         R"({"subscriptionTier":"Pro"})", status(true, false, "", ""), false},
        {"output that is not JSON", "Logged in as ana", R"({"subscriptionTier":"Pro"})", status(true, false, "", ""),
         false},
        {"about that is not JSON", R"({"isAuthenticated":true,"userInfo":"ana"})", "Pro", status(true, true, "", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        home.write("status.out", c.status_out);
        home.write("about.out", c.about_out);
        // The call record is cleared for each case; otherwise an "about" from an earlier case
        // would be taken for this one's.
        fs::remove(home.state() / "calls.jsonl");
        EXPECT_EQ(cursor_status_read(), c.expected);
        const bool about_ran = testing::read_text(home.state() / "calls.jsonl").find("about") != std::string::npos;
        EXPECT_EQ(about_ran, c.about_runs);
    }
}

TEST(CursorAccount, AnAboutThatCannotStartLeavesTheLoginWithoutPlan) {
    CursorHome home;
    home.install();
    home.write("account.json", R"({"email":"ana@exemplo.com","tier":"Pro"})");
    home.write("vanish", home.program().string());
    // Only the plan is lost: the detail is the e-mail alone, with no separator after it.
    EXPECT_EQ(cursor_status_read(), status(true, true, "ana@exemplo.com", ""));
}

TEST(CursorAccount, ALoginThatSucceedsAndALogout) {
    CursorHome home;
    home.install();
    auto login = start_login();
    const auto [pid, child] = login_pids(home);
    // Written only after the ids were read, so the login is known to be running before it gets its
    // answer.
    home.write("login.answer", R"({"exit":0,"email":"ana@exemplo.com","tier":"Business"})");
    json expected = status(true, true, "ana@exemplo.com · Business", "Business");
    expected["ok"] = true;
    EXPECT_EQ(login.get(), expected);
    EXPECT_TRUE(ended(pid));
    // The login itself has ended once get() returns, but its child may take a moment longer, so
    // that check is repeated.
    EXPECT_TRUE(testing::wait_until([&, child = child] { return ended(child); }));

    EXPECT_EQ(cursor_account_logout(), status(true, false, "", ""));
}

// An exit status of 0 is not enough for "ok": the status read afterwards must show a login too.
TEST(CursorAccount, ALoginThatEndsBadlyOrLeavesNoLoginIsNotOk) {
    CursorHome home;
    home.install();
    struct Case {
        const char* label;
        std::string answer;
        std::string status_out;
    };
    const Case cases[] = {
        {"status 1", R"({"exit":1})", ""},
        {"status 0 while the CLI still shows no login", R"({"exit":0,"email":"ana@exemplo.com"})",
         R"({"isAuthenticated":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this, login_pids() would return at once with the ids of the previous case.
        fs::remove(home.state() / "login.pids");
        if (!c.status_out.empty()) home.write("status.out", c.status_out);
        auto login = start_login();
        login_pids(home);
        home.write("login.answer", c.answer);
        const json answer = login.get();
        EXPECT_EQ(answer["ok"], false);
        EXPECT_EQ(answer["loggedIn"], false);
    }
}

TEST(CursorAccount, CancelReplaceAndDeadlineEndTheLoginsWholeGroup) {
    CursorHome home;
    home.install();

    auto cancelled = start_login();
    const auto [pid, child] = login_pids(home);
    // Until the login has taken its slot, a cancel finds nothing to end.
    while (cancelled.wait_for(20ms) != std::future_status::ready) cursor_login_kill();
    EXPECT_EQ(cancelled.get()["ok"], false);
    EXPECT_TRUE(ended(pid));
    EXPECT_TRUE(nothing_runs(home));

    // Called on this thread, because nothing answers it: the 300 ms deadline has to end it.
    const json late = cursor_account_login({.deadline = 300ms, .poll = 50ms});
    EXPECT_EQ(late["ok"], false);
    EXPECT_EQ(late["installed"], true);
    EXPECT_TRUE(nothing_runs(home));

    fs::remove(home.state() / "login.pids");
    auto first = start_login();
    const auto first_pids = login_pids(home);
    auto second = start_login();
    const auto second_pids = login_pids(home, testing::read_text(home.state() / "login.pids"));
    EXPECT_EQ(first.get()["ok"], false) << "the first login is ended by the second";
    EXPECT_TRUE(testing::wait_until([&] { return ended(first_pids.second); })) << "its child too";
    // Replacing ends the earlier login's processes and must leave the new one running.
    EXPECT_FALSE(ended(second_pids.first));
    home.write("login.answer", R"({"exit":0,"email":"bia@exemplo.com","tier":""})");
    // An empty plan does not keep a login from being ok.
    EXPECT_EQ(second.get()["ok"], true);
    EXPECT_TRUE(nothing_runs(home));
}

}  // namespace
}  // namespace kestrova::accounts
