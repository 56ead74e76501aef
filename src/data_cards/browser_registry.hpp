#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/app_handle.hpp"
#include "data_cards/browser_program.hpp"
#include "data_cards/devtools_relay.hpp"
#include "records/card_results.hpp"

// The browsers of the browser cards: at most one per card, started by this
// program, each behind its DevTools relay. Launches of all cards run one at a
// time. Thread-safe.
namespace kestrova::data_cards {

// What a launch looks for and waits on; tests shorten the limits and name
// stand-in programs.
struct BrowserLaunchSettings {
    std::vector<std::filesystem::path> programs = browser_program_candidates();
    std::chrono::milliseconds ready_limit{20'000};
    std::chrono::milliseconds poll{150};
    RelayPortWait port_wait{};
};
void browser_launch_settings_set(BrowserLaunchSettings settings);

// The set-once handle kestrova-browser goes out through; before it is set,
// the event goes nowhere.
void browser_app_handle(const app::AppHandle& app);
void browser_event_emit(const nlohmann::json& payload);

// The card's running browser, launching it when needed. Throws UserError
// with the launch's message; a failed launch leaves nothing running.
records::DevtoolsEndpoint browser_launch(const std::string& id, const std::string& url);
// The card's live browser, forgetting it when it has ended.
std::optional<records::DevtoolsEndpoint> browser_endpoint(const std::string& id);
// Ends the card's browser, if any, and says so on kestrova-browser.
void browser_card_stop(const std::string& id);
// Closes the registry as browsers_stop_all does and tells every browser to
// end (its pipe closes), without waiting: the exit's first word to them, so
// that they end by themselves while the exit's steps before theirs run.
void browsers_tell_end();
// Ends every browser, silently, and closes the registry: a launch under way
// gives up and ends its browser, and later ones fail (the exit clean-up).
// Browsers told to end before get the exit's share from then.
void browsers_stop_all();

}  // namespace kestrova::data_cards
