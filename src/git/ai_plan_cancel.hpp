#pragma once

#include <memory>
#include <string>

#include "platform/process_capture.hpp"

// The AI commit plans under way, by the repository root the page named, so
// that the dialog's cancel ends the tool's run at once with all it started.
namespace kestrova::git {

// A plan's entry, from its start to its end. Not thread-safe itself.
class AiPlanRun {
public:
    explicit AiPlanRun(std::string root);
    ~AiPlanRun();
    AiPlanRun(const AiPlanRun&) = delete;
    AiPlanRun& operator=(const AiPlanRun&) = delete;

    platform::RunCancel& cancel() { return *cancel_; }

private:
    std::string root_;
    std::shared_ptr<platform::RunCancel> cancel_;
};

// git_ai_plan_cancel: ends every plan under way for `root`; a tool not yet
// started for it is ended at its start. Thread-safe.
void ai_plan_cancel(const std::string& root);

}  // namespace kestrova::git
