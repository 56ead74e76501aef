#pragma once

#include <string>

#include "orchestrator/coordinator/coordinator.hpp"

// Stopping an instance from the page. With the Coordinator locked.
namespace kestrova::orchestrator {

// agent_stop: the instance's running background workers end as stopped, its
// work ends, its flows are reported as interrupted, its adapter is closed and
// its session's database connection files are removed; the record stays, stopped.
void stop_instance(CoordinatorLock& lock, const std::string& instance_id);

}  // namespace kestrova::orchestrator
