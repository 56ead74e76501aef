/*
 * Reads the Cursor CLI's login state and runs its browser login as a child process that another
 * call can end. cursor_account_login puts the process into a shared slot and waits on it;
 * cursor_login_kill takes it out of the slot and kills it, which ends that wait. Where both
 * mutexes are held, the slot's is taken first, then the process's. Status reading turns a
 * UserError from its CLI runs into a logged-out state or an empty plan.
 */
#include "accounts/cursor_account.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "accounts/account_tool.hpp"
#include "accounts/cursor_cli.hpp"
#include "app/tool_programs.hpp"
#include "base/unicode_trim.hpp"

namespace kestrova::accounts {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kInstall = "curl https://cursor.com/install -fsS | bash";
constexpr const char* kUsageUrl = "https://cursor.com/dashboard?tab=usage";

// Shared by the waiting login and whoever kills it, so neither can lose the child under the other.
// The mutex covers polling, killing and reaping; wait_ended runs without it, so a kill need not
// sit out the poll interval.
struct LoginProcess {
    explicit LoginProcess(platform::ChildProcess child) : child(std::move(child)) {}
    std::mutex mutex;
    TrackedChild child;
};

struct LoginSlot {
    std::mutex mutex;
    std::shared_ptr<LoginProcess> process;
};

LoginSlot& cursor_login_slot() {
    // Never deleted, so the mutex stays usable for calls made while static objects are being
    // destroyed.
    static auto* const slot = new LoginSlot;
    return *slot;
}

// The whole of the output as one JSON value; anything else is null.
json parse_output(const std::string& out) {
    json value = json::parse(out, nullptr, false);
    return value.is_discarded() ? json() : value;
}

const json* member(const json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

std::string text_member(const json& value, const char* key) {
    const json* found = member(value, key);
    return found && found->is_string() ? found->get<std::string>() : std::string();
}

json status_object(bool installed, bool logged_in, const std::string& email, const std::string& plan) {
    std::string detail = email;
    if (!email.empty() && !plan.empty()) detail += " · ";
    detail += plan;
    return {{"installed", installed}, {"loggedIn", logged_in}, {"detail", detail},
            {"plan", plan},           {"install", kInstall},   {"usageUrl", kUsageUrl}};
}

std::optional<json> cli_json(const std::vector<std::string>& args) {
    try {
        return parse_output(cursor_cli_run(args).out);
    } catch (const UserError&) {
        return std::nullopt;
    }
}

// Waits for the login to end by itself until the deadline; then ends it. True
// when it exited by itself with status 0.
bool cursor_login_wait(LoginProcess& process, CursorLoginTiming timing) {
    const auto deadline = Clock::now() + timing.deadline;
    while (true) {
        {
            std::lock_guard lock(process.mutex);
            try {
                if (const auto status = process.child.process().try_wait()) return exited_ok(*status);
            } catch (const std::system_error&) {
                break;
            }
        }
        // A wait is never longer than the time left: with 120 ms left and a 300 ms poll it waits
        // 120 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        // Wakes at once when the login ends or is killed.
        process.child.wait_ended(std::min(left, timing.poll));
    }
    std::lock_guard lock(process.mutex);
    process.child.kill();
    try {
        process.child.process().wait();
    } catch (const std::system_error&) {
    }
    return false;
}

}  // namespace

json cursor_status_read() {
    if (!cursor_cli_installed()) return status_object(false, false, "", "");
    bool logged_in = false;
    std::string email;
    std::string plan;
    if (const auto status = cli_json({"status", "--format", "json"})) {
        const json* authenticated = member(*status, "isAuthenticated");
        // A missing key or a non-boolean value, such as the text "true", counts as logged out.
        logged_in = authenticated && authenticated->is_boolean() && authenticated->get<bool>();
        if (const json* user = member(*status, "userInfo"); user && logged_in) email = text_member(*user, "email");
    }
    if (logged_in)
        if (const auto about = cli_json({"about", "--format", "json"}))
            plan = std::string(unicode_trim(text_member(*about, "subscriptionTier")));
    return status_object(true, logged_in, email, plan);
}

json cursor_account_login(CursorLoginTiming timing) {
    if (!cursor_cli_installed()) throw UserError("O Cursor CLI não está instalado.");
    // The slot's lock is not held over the spawn, so this alone does not keep the slot empty until
    // the new login is stored.
    cursor_login_kill();
    platform::ProcessSpec launch;
    launch.argv = app::tool_command("cursor");
    launch.argv.push_back("login");
    std::shared_ptr<LoginProcess> process;
    try {
        process = std::make_shared<LoginProcess>(platform::spawn_process(launch));
    } catch (const std::system_error& e) {
        throw UserError("Não foi possível iniciar o login: " + e.code().message());
    }
    {
        auto& slot = cursor_login_slot();
        std::lock_guard lock(slot.mutex);
        // A login started meanwhile by another call is ended, never left behind.
        if (slot.process) {
            std::lock_guard earlier(slot.process->mutex);
            slot.process->child.kill();
        }
        slot.process = process;
    }
    const bool ended_well = cursor_login_wait(*process, timing);
    {
        auto& slot = cursor_login_slot();
        std::lock_guard lock(slot.mutex);
        // A newer login may hold the slot by now, or a kill may have emptied it; only this call's
        // own process is cleared.
        if (slot.process == process) slot.process.reset();
    }
    json status = cursor_status_read();
    // The status is read even after a cancelled or expired login, since an earlier sign-in may
    // still hold; "ok" needs both the exit with status 0 and the login.
    status["ok"] = ended_well && status["loggedIn"] == true;
    return status;
}

void cursor_login_kill() {
    std::shared_ptr<LoginProcess> process;
    {
        auto& slot = cursor_login_slot();
        std::lock_guard lock(slot.mutex);
        // Moving empties the slot, so a second kill finds nothing, and the slot lock is released
        // before the process lock is taken.
        process = std::move(slot.process);
    }
    if (!process) return;
    std::lock_guard lock(process->mutex);
    process->child.kill();
}

json cursor_account_logout() {
    cursor_cli_run({"logout"});
    return cursor_status_read();
}

}  // namespace kestrova::accounts
