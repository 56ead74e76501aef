#pragma once

namespace kestrova::terminals {

// What a terminal's output shows about the account it runs under.
enum class AccountSignal { none, usage_limit, login_failure };

}  // namespace kestrova::terminals
