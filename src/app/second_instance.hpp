#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/single_instance.hpp"

namespace kestrova::app {

// What bringing a window forward asks of the shell. Each request may throw;
// the shell carries them out on the event-loop thread.
class AppWindow {
public:
    virtual ~AppWindow() = default;
    virtual void unminimize() = 0;
    virtual void show() = 0;
    virtual void set_focus() = 0;
};

class AppWindows {
public:
    virtual ~AppWindows() = default;
    // nullptr when no window has that label.
    virtual AppWindow* window(std::string_view label) = 0;
};

// Brings the window "main" forward (unminimize, show, focus, each tried even
// if the one before failed); whether there was one. The second start's
// arguments and folder are not used.
bool second_instance_focus(AppWindows& windows, const std::vector<std::string>& args, const std::string& cwd);

// Takes the single-instance lock for this start, waiting until `deadline`
// for a program that is ending (see SingleInstance::acquire). nullptr means
// the program already runs and has been handed `args`: end now. Throws
// platform::PreviousProgramBusy or std::system_error when neither works.
std::unique_ptr<platform::SingleInstance> claim_single_instance(std::vector<std::string> args,
                                                                platform::StartDeadline deadline,
                                                                const platform::StartWaiting& waiting);

}  // namespace kestrova::app
