#pragma once

// The managed state of the workspace-assistant sessions, one per workspace;
// registered empty at start.
namespace kestrova::assistant {

class Assistant {};

}  // namespace kestrova::assistant
