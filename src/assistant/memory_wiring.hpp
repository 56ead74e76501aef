#pragma once

#include <string>
#include <vector>

#include "records/card_links.hpp"

// What an agent linked to the memory card is told about the memory server
// ("kestrova-memory") and which of its tools it may call.
namespace kestrova::assistant {

std::string memory_prompt_block(const records::MemoryLink& card);

// The reading tools, and memory_write_page when the card grants writing.
std::vector<std::string> memory_allowed_tools(const records::MemoryLink& card);

// Every other tool of the server's catalogue, in catalogue order.
std::vector<std::string> memory_denied_tools(const records::MemoryLink& card);

}  // namespace kestrova::assistant
