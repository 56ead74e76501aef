/*
 * Covers both sides of a second start: the new process claims the instance lock or hands over its
 * arguments and folder, and the running one brings its main window forward.
 */
#include "app/second_instance.hpp"

#include <filesystem>

#include "platform/data_folders.hpp"

namespace kestrova::app {

namespace {

template <typename F>
void attempt(F&& request) {
    try {
        request();
    } catch (...) {
        // a failed request does not stop the next
    }
}

}  // namespace

// False only when there is no window "main"; requests that fail still give true.
bool second_instance_focus(AppWindows& windows, const std::vector<std::string>&, const std::string&) {
    AppWindow* main = windows.window("main");
    if (!main) return false;
    attempt([&] { main->unminimize(); });
    attempt([&] { main->show(); });
    attempt([&] { main->set_focus(); });
    return true;
}

std::unique_ptr<platform::SingleInstance> claim_single_instance(std::vector<std::string> args,
                                                                platform::StartDeadline deadline,
                                                                const platform::StartWaiting& waiting) {
    std::error_code ec;
    // This overload does not throw: a current folder that cannot be read is sent as empty text.
    platform::SecondStart self{std::move(args), std::filesystem::current_path(ec).string()};
    return platform::SingleInstance::acquire(platform::single_instance_dir(), platform::kAppIdentifier, self, deadline,
                                             waiting);
}

}  // namespace kestrova::app
