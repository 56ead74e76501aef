#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "accounts/account_state.hpp"

namespace kestrova::accounts::testing {

inline constexpr std::uint64_t kStart = 1'700'000'000'000;

// Account states on a clock the test moves.
struct StatesOnClock {
    std::uint64_t now = kStart;
    AccountStates states{[this] { return now; }};

    // Records a reading whose one window is used to the given percent.
    void peak(const std::string& dir, double used) {
        states.usage_store(dir, {{"windows", {{{"usedPercent", used}}}}});
    }
};

}  // namespace kestrova::accounts::testing
