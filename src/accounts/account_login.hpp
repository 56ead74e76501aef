#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

// Logging an account folder in with the tool's own login, while the page
// shows its progress: {"type":"url","url"}, {"type":"code"}, then
// {"type":"done","ok","status"}.
namespace kestrova::accounts {

// Sends one message to the page; a page that went away is ignored.
using LoginSink = std::function<void(const nlohmann::json&)>;

// Ends a login of the folder already running, starts the tool and returns
// once its readers and waiter run. Throws UserError.
void account_login(const std::string& tool, const std::string& dir, LoginSink send);

// Hands the trimmed code, one line, to the running login of the folder.
// Throws UserError: "Código inválido." first, then "Nenhum login em andamento
// para esta conta.".
void account_login_code(const std::string& dir, const std::string& code);

// Ends the folder's running login, if any.
void account_login_cancel(const std::string& dir);

// The exit, once the logins were killed (account_processes_kill_all): waits
// at most `bound` for their readers and waiters, which send the page their
// last message. Whether all ended.
bool account_login_threads_wait(std::chrono::milliseconds bound);

}  // namespace kestrova::accounts
