#pragma once

#include <chrono>

#include <nlohmann/json_fwd.hpp>

// The one Cursor login of this computer, outside the account pools: its
// status, the CLI's own browser login and the logout.
namespace kestrova::accounts {

// CursorAccountStatus {detail, install, installed, loggedIn, plan, usageUrl}
// from `status --format json` and, when logged in, `about --format json`.
// Output that is not JSON or misses keys reads as false or empty. Blocking.
nlohmann::json cursor_status_read();

struct CursorLoginTiming {
    std::chrono::milliseconds deadline{600'000};
    std::chrono::milliseconds poll{300};
};

// Ends a login still running, starts `login` (all streams on the null device,
// its own session) and waits until it ends, is cancelled or replaced, or the
// deadline passes; the status read then, with "ok": it ended by itself with
// status 0 and the status shows a login. Blocking. Throws UserError: "O
// Cursor CLI não está instalado.", "Não foi possível iniciar o login: ...".
nlohmann::json cursor_account_login(CursorLoginTiming timing = {});

// Ends the running login, with everything it started, if there is one.
void cursor_login_kill();

// Runs `logout` whatever it answers, then reads the status. Throws UserError
// when the CLI cannot be run.
nlohmann::json cursor_account_logout();

}  // namespace kestrova::accounts
