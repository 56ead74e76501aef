#pragma once

// The managed state of the workspace-assistant sessions, one per workspace.
// Registered empty at start; its sessions arrive with the assistant itself.
namespace kestrova::assistant {

class Assistant {};

}  // namespace kestrova::assistant
