/*
 * Gives access to the front end and to the program's managed state through one shared Core. Events
 * leave through emit, which turns the payload into text, and emit_json_text, which refuses a name
 * missing from a fixed list. State is stored and looked up by C++ type under the Core's mutex, and
 * must be put before get can find it.
 */
#include "app/app_handle.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/compact_json.hpp"

namespace kestrova::app {

namespace {
// A new event must be listed here before it can be emitted, and the array's size has to grow with
// it.
constexpr std::array<std::string_view, 14> app_events{
    "kestrova-agent",        "kestrova-assistant",  "kestrova-assistant-request",
    "kestrova-board",        "kestrova-log",        "kestrova-code",
    "kestrova-api",          "kestrova-docker",     "kestrova-browser",
    "kestrova-secrets",      "kestrova-workspaces", "kestrova-terminals",
    "kestrova-card-secrets", "kestrova-keyring",
};
}  // namespace

bool is_app_event(std::string_view name) {
    return std::find(app_events.begin(), app_events.end(), name) != app_events.end();
}

AppHandle::AppHandle(Frontend& frontend) : core_(std::make_shared<Core>(frontend.link())) {}

void AppHandle::emit(std::string_view event, const nlohmann::json& payload) const {
    emit_json_text(event, compact_json(payload));
}

void AppHandle::emit_json_text(std::string_view event, std::string payload) const {
    if (!is_app_event(event)) throw std::invalid_argument("unknown event " + std::string(event));
    core_->frontend->with([&](Frontend& frontend) { frontend.emit(event, std::move(payload)); });
}

bool AppHandle::page_open() const {
    // Stays false if the callback is not run.
    bool open = false;
    core_->frontend->with([&](Frontend& frontend) { open = frontend.page_open(); });
    return open;
}

void AppHandle::put(std::type_index type, std::shared_ptr<void> state) const {
    std::lock_guard lock(core_->mutex);
    // emplace keeps the first state, so a second one of the same type throws and replaces nothing.
    if (!core_->states.emplace(type, std::move(state)).second)
        throw std::logic_error(std::string("managed state registered twice: ") + type.name());
}

std::shared_ptr<void> AppHandle::get(std::type_index type) const {
    std::lock_guard lock(core_->mutex);
    auto it = core_->states.find(type);
    // An unregistered type gives null; otherwise the caller shares ownership and can use the state
    // after the lock is released.
    return it == core_->states.end() ? nullptr : it->second;
}

}  // namespace kestrova::app
