#pragma once

#include <memory>

#include "terminals/coordinator_view.hpp"

// What terminal_create asks of the coordinated sessions, answered from the
// Coordinator under its lock, taken and released per question; the launch
// itself runs with it released.
namespace kestrova::orchestrator {

class Coordinator;

class LockedCoordinatorView final : public terminals::CoordinatorView {
public:
    explicit LockedCoordinatorView(std::shared_ptr<Coordinator> coordinator) : coordinator_(std::move(coordinator)) {}

    terminals::LaunchFacts launch_facts(const std::string& id) override;
    std::optional<terminals::CursorDirs> cursor_dirs(const records::AgentConfig& agent) override;

private:
    std::shared_ptr<Coordinator> coordinator_;
};

}  // namespace kestrova::orchestrator
