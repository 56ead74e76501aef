#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/memory_supervisor.hpp"
#include "records/accounts.hpp"

// The picture of the local ai-memory the settings dialog and the memory card
// work on, the table of consolidation providers, and starting the server.
namespace kestrova::assistant {

// The four consolidation variables, in their order.
inline const std::vector<std::string> kLlmVariables = {"AI_MEMORY_LLM_PROVIDER", "AI_MEMORY_LLM_MODEL",
                                                       "AI_MEMORY_LLM_BASE_URL", "AI_MEMORY_LLM_REASONING_EFFORT"};

std::vector<records::MemoryProviderChoice> memory_providers();

// The key variable of a provider id; none for the empty id, the login-based
// providers and unknown ids.
std::optional<std::string> llm_key_variable(std::string_view provider);

// Never fails: a part that cannot be read takes its empty value.
records::MemorySetup memory_setup_state();

// Through the user manager when it has the unit enabled, else as a child the
// supervisor keeps. Throws UserError.
void memory_server_start(MemorySupervisor& supervisor);

}  // namespace kestrova::assistant
