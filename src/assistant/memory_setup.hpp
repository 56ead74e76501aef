#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Through the user manager when the unit exists and one answers, else as a
// supervised child of the program. Throws UserError.
void memory_server_start();

}  // namespace kestrova::assistant
